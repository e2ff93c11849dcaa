/*
 * Owns one Win32 handle and closes it on destruction or replacement; moving passes ownership on
 * and leaves the source empty.
 */
#pragma once
// A handle that closes itself; INVALID_HANDLE_VALUE is kept as no handle.
#include <windows.h>

namespace aruv::platform {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  // CreateFileW fails with INVALID_HANDLE_VALUE, other calls with null; storing both as null lets
  // valid() make one test.
  explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  // Closes the current handle first, so h must not be the one already held.
  void reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace aruv::platform
