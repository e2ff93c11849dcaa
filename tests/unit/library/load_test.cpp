#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "library/load.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

// Many library requests at once: no more than two loads run together, the others wait their
// turn, and every one gets its whole library.
TEST(LoadLibrary, AtMostTwoLoadsAtOnce) {
  const fs::path home = fs::temp_directory_path() / ("aruv-load-gate-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                                     std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
  fs::remove_all(home);
  fs::create_directories(home / ".cursor");
  std::ofstream(home / ".cursor" / "mcp.json") << R"({"mcpServers": {"s": {"command": "x", "env": {"A": "${V}"}}}})";

  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  LibraryContext context;
  context.agent = AgentId::Cursor;
  context.home = home.string();
  context.neutral_folder = home.string();
  // Called while a load expands the server's environment: a load in progress.
  context.env = [&](const std::string&) -> std::optional<std::string> {
    const int now = ++inside;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    --inside;
    return "v";
  };
  LocationEnv env;
  env.home = home.string();

  std::vector<size_t> servers(6, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < servers.size(); ++i)
    threads.emplace_back([&, i] { servers[i] = load_library(context, env, std::nullopt).servers.size(); });
  for (auto& thread : threads) thread.join();
  fs::remove_all(home);

  EXPECT_EQ(most.load(), 2);
  EXPECT_EQ(servers, std::vector<size_t>(6, 1));
}

}  // namespace
}  // namespace aruv
