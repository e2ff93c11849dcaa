#pragma once
// The fast path shared by JSON string reading and writing: most string bytes need no closer look.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace aruv {

// Nonzero when one of the eight bytes is a control character, '"', '\\' or not ASCII: those are
// the bytes that are escaped or must be checked as UTF-8.
inline uint64_t json_care_bits(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const uint64_t below_space = (word - kOnes * 0x20) & ~word;
  const uint64_t quote = word ^ (kOnes * '"');
  const uint64_t backslash = word ^ (kOnes * '\\');
  const uint64_t zero_quote = (quote - kOnes) & ~quote;
  const uint64_t zero_backslash = (backslash - kOnes) & ~backslash;
  return (below_space | zero_quote | zero_backslash | word) & kHighs;
}

// Skips the run of bytes that need no closer look: anything but a quote, a backslash, a control
// character or a non-ASCII byte. Stops at the first such byte, or earlier within the last few
// bytes before `end`, which the caller looks at one by one. Screenshot data is one long such run.
inline const char* skip_plain_bytes(const char* p, const char* end) {
#if defined(__SSE2__)
  // A signed compare: bytes of 0x80 and above are negative, so "below a space" takes them too.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i care =
        _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    if (_mm_movemask_epi8(care) != 0) break;
    p += 16;
  }
#endif
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (json_care_bits(word) != 0) break;
    p += 8;
  }
  return p;
}

}  // namespace aruv
