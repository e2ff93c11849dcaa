#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "util/log_queue.h"

namespace aruv {
namespace {

// A stream whose reader has stopped: every write waits until the test opens the gate.
class GatedWriter : public Writer {
 public:
  Status write_all(std::string_view bytes) override {
    std::unique_lock<std::mutex> guard(lock_);
    ++writes_waiting_;
    changed_.notify_all();
    changed_.wait(guard, [this] { return open_; });
    --writes_waiting_;
    text_.append(bytes);
    return {};
  }
  void open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  void wait_for_a_blocked_write() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return writes_waiting_ > 0; });
  }
  std::string text() {
    std::lock_guard<std::mutex> guard(lock_);
    return text_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  int writes_waiting_ = 0;
  std::string text_;
};

TEST(LogQueue, AStuckReaderCostsDroppedLinesNeverAWait) {
  GatedWriter out;
  {
    LogQueue queue(out, 100);
    queue.push("first\n");
    out.wait_for_a_blocked_write();  // the writer thread is stuck on "first"
    // 100 bytes of room: ten 10-byte lines fit, the rest are dropped; none of these calls waits.
    for (int i = 0; i < 1000; ++i) queue.push(i < 10 ? "line 0000\n" : "line 9999\n");
    EXPECT_FALSE(queue.flush(std::chrono::milliseconds(20)));
    out.open();
    EXPECT_TRUE(queue.flush(std::chrono::seconds(10)));
    const std::string text = out.text();
    EXPECT_EQ(text.rfind("first\n", 0), 0u);
    EXPECT_NE(text.find("line 0000\n"), std::string::npos);
    EXPECT_EQ(text.find("line 9999\n"), std::string::npos);
    EXPECT_NE(text.find("990 diagnostic lines were dropped: nothing read this program's stderr for a while.\n"),
              std::string::npos)
        << text;
    queue.push("after\n");
  }
  // Destruction writes what is still queued.
  EXPECT_EQ(out.text().substr(out.text().size() - 6), "after\n");
}

TEST(LogQueue, LinesKeepTheirOrder) {
  GatedWriter out;
  out.open();
  LogQueue queue(out);
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    queue.push(std::to_string(i) + "\n");
    expected += std::to_string(i) + "\n";
  }
  ASSERT_TRUE(queue.flush(std::chrono::seconds(10)));
  EXPECT_EQ(out.text(), expected);
}

}  // namespace
}  // namespace aruv
