// The C side of bench/turn_processes.mjs, built by it with the system's cc.
//   <as claude, any options>   the stand-in agent: reads its whole standard input (the message),
//                              leaves a daemon behind when the message holds "leave" (fork,
//                              setsid, fork: its parent ends at once), appends "HAD RESULT" to
//                              $BENCH_STAMP (CLOCK_MONOTONIC ns: when it had the message, when it
//                              prints its result), then prints a Claude Code init line and
//                              result line and exits 0.
//   spawn AGENT MESSAGE_FILE   the baseline, a bare spawn fed the same way: starts AGENT with
//                              pipes, writes the message and closes its input, reads its output
//                              to the end and reaps it; prints "start end" (ns).
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static const char kInit[] = "{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s-1\",\"model\":\"m\"}\n";
static const char kResult[] =
    "{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"session_id\":\"s-1\",\"duration_ms\":1,\"result\":\"ok\"}\n";

static void write_all(int fd, const char* text, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, text, size);
    if (n <= 0) return;
    text += n;
    size -= (size_t)n;
  }
}

static int agent(void) {
  static char message[1 << 20];
  size_t size = 0;
  ssize_t n;
  while ((n = read(0, message + size, sizeof message - 1 - size)) > 0) size += (size_t)n;
  long long had = now_ns();
  message[size] = '\0';
  if (strstr(message, "leave")) {
    pid_t helper = fork();
    if (helper == 0) {
      setsid();
      if (fork() == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) dup2(null_fd, fd);
        for (;;) pause();
      }
      _exit(0);
    }
    waitpid(helper, NULL, 0);
  }
  const char* stamp = getenv("BENCH_STAMP");
  if (stamp) {
    char line[64];
    int fd = open(stamp, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      write_all(fd, line, (size_t)snprintf(line, sizeof line, "%lld %lld\n", had, now_ns()));
      close(fd);
    }
  }
  write_all(1, kInit, sizeof kInit - 1);
  write_all(1, kResult, sizeof kResult - 1);
  return 0;
}

static int spawn_fed(const char* program, const char* message_file) {
  static char message[1 << 20];
  int in = open(message_file, O_RDONLY);
  ssize_t size = in >= 0 ? read(in, message, sizeof message) : -1;
  if (size < 0) return 1;
  close(in);
  int to[2], from[2];
  long long start = now_ns();
  if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return 1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(to[0], 0);
    dup2(from[1], 1);
    execl(program, "claude", "-p", (char*)NULL);
    _exit(127);
  }
  close(to[0]);
  close(from[1]);
  write_all(to[1], message, (size_t)size);
  close(to[1]);
  char buffer[4096];
  while (read(from[0], buffer, sizeof buffer) > 0) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  long long end = now_ns();
  printf("%lld %lld\n", start, end);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "spawn") == 0) return spawn_fed(argv[2], argv[3]);
  return agent();
}
