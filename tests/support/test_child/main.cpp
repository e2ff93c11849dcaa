// A small program for process tests. Runs its arguments as commands, in order:
//   sleep MS            wait (standard input is never read, so its closing changes nothing)
//   print N / stderr N  write N bytes of 'x' to standard output / error
//   line TEXT           write TEXT and a line feed
//   log PATH            from now on also append what "pid" and "grandchild" write to PATH
//   pid                 write our process id and a line feed
//   env NAME            write the variable's value, or "<unset>", and a line feed
//   grandchild          start a copy of us that sleeps for ten minutes, sharing our output,
//                       and write its process id and a line feed
//   grandchild-away     the same, in a session (Linux) or process group of its own
//   grandchild-group    the same, in a process group of its own
//   daemon              the same, the way a daemon leaves: its parent ends at once (Linux: fork,
//                       setsid, fork), and it keeps our output
//   daemon-quiet        the same, with its standard streams on the null device
//   grandchild-away-bare, daemon-bare, daemon-bare-quiet
//                       as without "-bare", the copy started with an empty environment (as
//                       `env -i` does; Windows keeps SystemRoot)
//   mark DIR            create the file DIR/<our pid>
//   wait-file PATH      wait until PATH exists
//   echo-stdin          copy standard input to standard output until it ends
//   fds                 write the open descriptors above 2 (Linux), then a line feed
//   stderr-line TEXT    write TEXT and a line feed to standard error
//   deltas COUNT SIZE   write COUNT Claude Code stream-json text deltas of SIZE bytes each
//   stamp PATH          write the wall-clock time in microseconds since the epoch to PATH
//   exit CODE           end with CODE (decimal or 0x hex; 32-bit on Windows)
//   args                write the arguments we were started with, a line each
//   cwd                 write the current folder and a line feed
//   expand TEXT         write TEXT with each ${NAME} replaced by that variable's value (or
//                       <unset>), and a line feed
// and ends with 0 after the last one. When TEST_CHILD_SCRIPT is set, its lines are the commands
// instead of the arguments: a copy renamed after another CLI then answers whatever it is passed.
//
// Started with options first (as an agent CLI is, when the test places a copy on PATH under the
// agent's name), it ignores its arguments and reads the commands from standard input instead,
// one a line: the command, a space, and its values (a TEXT value is the rest of the line).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os.h"

namespace {

void write_out(FILE* to, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fflush(to);
}

void write_bytes(FILE* to, size_t n) {
  std::string block(65536, 'x');
  while (n > 0) {
    size_t part = n < block.size() ? n : block.size();
    if (std::fwrite(block.data(), 1, part, to) != part) test_child::exit_with(3);
    n -= part;
  }
  std::fflush(to);
}

// Each line: a command word, then its values; "line" and "stderr-line" take the rest of the line.
std::vector<std::string> script_from_stdin() {
  std::string all;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) all.append(buffer, n);
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string text = all.substr(start, end - start);
    start = end + 1;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t space = text.find(' ');
    std::string word = text.substr(0, space);
    if (word.empty()) continue;
    args.push_back(word);
    if (space == std::string::npos) continue;
    std::string rest = text.substr(space + 1);
    if (word == "line" || word == "stderr-line") {
      args.push_back(rest);
      continue;
    }
    size_t at = 0;
    while (at < rest.size()) {
      size_t next = rest.find(' ', at);
      if (next == std::string::npos) next = rest.size();
      if (next > at) args.push_back(rest.substr(at, next - at));
      at = next + 1;
    }
  }
  return args;
}

void write_deltas(size_t count, size_t size) {
  const std::string line = R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
                           std::string(size, 'x') + "\"}}}\n";
  std::string block;
  for (size_t i = 0; i < count; ++i) {
    block += line;
    if (block.size() >= 65536 || i + 1 == count) {
      if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) test_child::exit_with(3);
      block.clear();
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  test_child::init_streams();
  const std::vector<std::string> given(argv + 1, argv + argc);
  std::vector<std::string> args = given;
  if (const char* script = std::getenv("TEST_CHILD_SCRIPT")) {
    args.clear();
    const std::string text = script;
    for (size_t start = 0, end; start <= text.size(); start = end + 1) {
      end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      args.push_back(text.substr(start, end - start));
    }
  } else if (!args.empty() && args[0].starts_with("-")) {
    args = script_from_stdin();
  }
  std::string log_path;
  auto tell = [&](const std::string& text) {
    write_out(stdout, text);
    if (!log_path.empty()) std::ofstream(log_path, std::ios::app) << text;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& cmd = args[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "test_child: %s needs a value\n", cmd.c_str());
        test_child::exit_with(2);
      }
      return args[++i];
    };
    if (cmd == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(next())));
    } else if (cmd == "print") {
      write_bytes(stdout, std::stoull(next()));
    } else if (cmd == "stderr") {
      write_bytes(stderr, std::stoull(next()));
    } else if (cmd == "line") {
      write_out(stdout, next() + "\n");
    } else if (cmd == "stderr-line") {
      write_out(stderr, next() + "\n");
    } else if (cmd == "deltas") {
      size_t count = std::stoull(next());
      write_deltas(count, std::stoull(next()));
    } else if (cmd == "stamp") {
      auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
      std::ofstream(next()) << now.count();
    } else if (cmd == "log") {
      log_path = next();
    } else if (cmd == "pid") {
      tell(std::to_string(test_child::own_pid()) + "\n");
    } else if (cmd == "env") {
      const char* value = std::getenv(next().c_str());
      write_out(stdout, std::string(value ? value : "<unset>") + "\n");
    } else if (cmd == "grandchild" || cmd == "grandchild-away" || cmd == "grandchild-group" ||
               cmd == "grandchild-away-bare") {
      auto away = cmd == "grandchild"         ? test_child::Away::Stay
                  : cmd == "grandchild-group" ? test_child::Away::Group
                                              : test_child::Away::Session;
      uint32_t pid = test_child::start_copy({"sleep", "600000"}, away, cmd == "grandchild-away-bare");
      if (pid == 0) test_child::exit_with(4);
      tell(std::to_string(pid) + "\n");
    } else if (cmd == "daemon" || cmd == "daemon-quiet" || cmd == "daemon-bare" || cmd == "daemon-bare-quiet") {
      uint32_t pid = test_child::start_daemon({"sleep", "600000"}, cmd == "daemon" || cmd == "daemon-bare",
                                              cmd == "daemon-bare" || cmd == "daemon-bare-quiet");
      if (pid == 0) test_child::exit_with(4);
      tell(std::to_string(pid) + "\n");
    } else if (cmd == "mark") {
      std::ofstream(std::filesystem::path(next()) / std::to_string(test_child::own_pid())) << "x";
    } else if (cmd == "wait-file") {
      std::filesystem::path path = next();
      while (!std::filesystem::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (cmd == "echo-stdin") {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, n, stdout);
      std::fflush(stdout);
    } else if (cmd == "fds") {
      write_out(stdout, test_child::open_descriptors() + "\n");
    } else if (cmd == "expand") {
      std::string text = next(), out;
      for (size_t at = 0; at < text.size();) {
        size_t open = text.find("${", at), close = open == std::string::npos ? open : text.find('}', open);
        if (close == std::string::npos) {
          out += text.substr(at);
          break;
        }
        const char* value = std::getenv(text.substr(open + 2, close - open - 2).c_str());
        out += text.substr(at, open - at) + (value ? value : "<unset>");
        at = close + 1;
      }
      write_out(stdout, out + "\n");
    } else if (cmd == "cwd") {
      write_out(stdout, std::filesystem::current_path().string() + "\n");
    } else if (cmd == "args") {
      for (const auto& arg : given) write_out(stdout, arg + "\n");
    } else if (cmd == "exit") {
      test_child::exit_with(static_cast<uint32_t>(std::stoul(next(), nullptr, 0)));
    } else {
      std::fprintf(stderr, "test_child: unknown command %s\n", cmd.c_str());
      test_child::exit_with(2);
    }
  }
  test_child::exit_with(0);
}
