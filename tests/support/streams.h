#pragma once
// In-memory streams for tests.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "util/io.h"

namespace aruv::testing {

// Serves a fixed byte string, at most `chunk` bytes per read to exercise partial reads.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string data, size_t chunk = SIZE_MAX) : data_(std::move(data)), chunk_(chunk) {}
  Result<size_t> read(char* buffer, size_t size) override {
    size_t n = std::min({size, chunk_, data_.size() - pos_});
    data_.copy(buffer, n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
};

// Bytes written by the test as it goes; a read waits for them, and returns 0 once closed.
class PipeReader : public Reader {
 public:
  Result<size_t> read(char* buffer, size_t size) override {
    std::unique_lock<std::mutex> guard(lock_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return !data_.empty() || closed_; });
    --waiting_;
    size_t n = std::min(size, data_.size());
    data_.copy(buffer, n);
    data_.erase(0, n);
    return n;
  }
  void write(const std::string& bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    data_ += bytes;
    changed_.notify_all();
  }
  void close() {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    changed_.notify_all();
  }
  // Waits until everything written has been taken and a reader waits for more: whatever the
  // reader does with a line, it has done it by then.
  void wait_until_drained() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return data_.empty() && waiting_ > 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::string data_;
  bool closed_ = false;
  int waiting_ = 0;
};

// Collects everything written; can be told to block or to fail.
class RecordingWriter : public Writer {
 public:
  Status write_all(std::string_view bytes) override {
    std::unique_lock<std::mutex> guard(lock_);
    ++writes_started_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return !blocked_; });
    if (fail_) return make_error("Broken pipe (os error 32)");
    data_.append(bytes);
    writing_threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
    return {};
  }
  // What takes_at_once answers (the writer itself may still be blocked).
  void take_at_once(bool yes) { std::lock_guard<std::mutex> g(lock_); at_once_ = yes; }
  bool takes_at_once(size_t) override { std::lock_guard<std::mutex> g(lock_); return at_once_; }
  // The thread of each completed write, in order.
  std::vector<std::thread::id> writing_threads() { std::lock_guard<std::mutex> g(lock_); return writing_threads_; }
  void block() { std::lock_guard<std::mutex> g(lock_); blocked_ = true; }
  void unblock() { std::lock_guard<std::mutex> g(lock_); blocked_ = false; changed_.notify_all(); }
  void fail() { std::lock_guard<std::mutex> g(lock_); fail_ = true; }
  void wait_for_writes(int count) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return writes_started_ >= count; });
  }
  // Waits until the recorded bytes hold at least `frames` native frames; returns them decoded as texts.
  std::vector<std::string> wait_frames(size_t frames) {
    std::unique_lock<std::mutex> guard(lock_);
    std::vector<std::string> out;
    changed_.wait(guard, [&] { out = split(); return out.size() >= frames; });
    return out;
  }
  std::string data() {
    std::lock_guard<std::mutex> guard(lock_);
    return data_;
  }
  // Waits until the recorded bytes hold `text`.
  void wait_for_text(const std::string& text) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return data_.find(text) != std::string::npos; });
  }
  std::vector<std::string> frames() {
    std::lock_guard<std::mutex> guard(lock_);
    return split();
  }

 private:
  std::vector<std::string> split() const {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos + 4 <= data_.size()) {
      auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(data_[pos + i])); };
      uint32_t n = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
      if (pos + 4 + n > data_.size()) break;
      out.push_back(data_.substr(pos + 4, n));
      pos += 4 + n;
    }
    return out;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::string data_;
  bool blocked_ = false;
  bool fail_ = false;
  bool at_once_ = false;
  int writes_started_ = 0;
  std::vector<std::thread::id> writing_threads_;
};

inline std::string frame_bytes(const std::string& text) {
  uint32_t n = static_cast<uint32_t>(text.size());
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out + text;
}

}  // namespace aruv::testing
