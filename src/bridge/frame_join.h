#pragma once
// Where two native frames may become one: frames whose first `head` bytes (after the length)
// and last `tail` bytes are the same say the same thing with their middles put together.
#include <cstddef>

namespace aruv {

struct FrameJoin {
  size_t head = 0;  // counted from the frame's start, its 4 length bytes included
  size_t tail = 0;
};

}  // namespace aruv
