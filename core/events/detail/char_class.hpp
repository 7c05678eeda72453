// Byte classes of the YAML grammar and bulk scans over byte ranges.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmo::events::detail {

inline bool is_blank(unsigned c) { return c == ' ' || c == '\t'; }
inline bool is_break(unsigned c) { return c == '\n' || c == '\r'; }
// Blank, line break, or the end of the input (peek() gives 0 there).
inline bool is_blankz(unsigned c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0; }
inline bool is_flow_indicator(unsigned c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }
inline bool is_digit(unsigned c) { return c >= '0' && c <= '9'; }
inline bool is_hex(unsigned c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline unsigned hex_value(unsigned c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
inline bool is_alnum(unsigned c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
// Characters of a tag handle or directive name.
inline bool is_word(unsigned c) { return is_alnum(c) || c == '-' || c == '_'; }

// URI characters allowed in tags. Shorthand suffixes also exclude '!' and the
// flow indicators; verbatim tags and %TAG prefixes allow them.
inline bool is_uri_char(unsigned c, bool shorthand) {
  if (is_alnum(c)) return true;
  switch (c) {
    case '-': case ';': case '/': case '?': case ':': case '@': case '&': case '=': case '+': case '$':
    case '_': case '.': case '~': case '*': case '\'': case '(': case ')': case '#':
      return true;
    case '!': case ',': case '[': case ']':
      return !shorthand;
    default:
      return false;
  }
}

// The code point of a character that YAML text may hold only as an escape (DEL, a C1 control other than
// NEL, U+FEFF, U+FFFE or U+FFFF) when the UTF-8 bytes c0 c1 c2 start one, else 0. C0 controls are left
// to the callers' byte classes.
inline std::uint32_t non_printable(unsigned c0, unsigned c1, unsigned c2) {
  if (c0 == 0x7F) return 0x7F;
  if (c0 == 0xC2) return c1 >= 0x80 && c1 <= 0x9F && c1 != 0x85 ? c1 : 0;
  if (c0 == 0xEF && ((c1 == 0xBB && c2 == 0xBF) || (c1 == 0xBF && (c2 == 0xBE || c2 == 0xBF)))) {
    return 0xF000U | ((c1 & 0x3FU) << 6) | (c2 & 0x3FU);
  }
  return 0;
}

// Offset of the first byte of [p, p + n) that can start a character non_printable() refuses (0x7F, 0xC2 or 0xEF),
// or n. SSE2 checks 16 bytes per step, the last step too where [p, lim) has 16 bytes there (the usual case for a
// short run), so that text in other scripts passes quickly.
inline std::size_t find_non_printable_lead(const char* p, std::size_t n, const char* lim) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2));
  const __m128i ef = _mm_set1_epi8(static_cast<char>(0xEF));
  for (; i < n && lim - (p + i) >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, c2)), _mm_cmpeq_epi8(v, ef));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (n - i < 16) bits &= (1U << (n - i)) - 1U;
    if (bits != 0) return i + static_cast<std::size_t>(std::countr_zero(bits));
  }
  if (i >= n) return n;
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == 0x7F || c == 0xC2 || c == 0xEF) return i;
  }
  return n;
}

// Length of the leading run of [p, lim) holding no byte <= Threshold and none
// of Stops; `non_ascii` is set when the run holds a byte >= 0x7F (so that the
// caller knows whether it must count UTF-8 continuation bytes or check for
// characters YAML forbids). SSE2 checks 16 bytes per step.
template <unsigned char Threshold, char... Stops>
inline std::size_t run_length(const char* p, const char* lim, bool& non_ascii) {
  const char* const begin = p;
  unsigned high = 0;
#if defined(__SSE2__)
  const __m128i threshold = _mm_set1_epi8(static_cast<char>(Threshold));
  while (lim - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_cmpeq_epi8(_mm_max_epu8(v, threshold), threshold);
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Stops)))), ...);
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    // DEL counts as non-ASCII too (0x7F + 1 sets the top bit), so that one flag sends the caller to its
    // character checks.
    const unsigned top = static_cast<unsigned>(_mm_movemask_epi8(_mm_add_epi8(v, _mm_set1_epi8(1))));
    if (bits != 0) {
      non_ascii = (high | (top & ((bits & (0U - bits)) - 1U))) != 0;  // high bytes before the first hit
      return static_cast<std::size_t>(p - begin) + static_cast<std::size_t>(std::countr_zero(bits));
    }
    high |= top;
    p += 16;
  }
#endif
  for (; p < lim; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c <= Threshold || ((c == static_cast<unsigned char>(Stops)) || ...)) break;
    high |= (c + 1U) & 0x80U;
  }
  non_ascii = high != 0;
  return static_cast<std::size_t>(p - begin);
}

template <unsigned char Threshold, char... Stops>
inline std::size_t run_length(const char* p, const char* lim) {
  bool non_ascii = false;
  return run_length<Threshold, Stops...>(p, lim, non_ascii);
}

// Length of the run of spaces at the start of [p, lim).
inline std::size_t space_run(const char* p, const char* lim) {
  const char* const begin = p;
  while (lim - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t diff = word ^ 0x2020202020202020ULL;
    if (diff != 0) return static_cast<std::size_t>(p - begin) + static_cast<std::size_t>(std::countr_zero(diff) / 8);
    p += 8;
  }
  while (p < lim && *p == ' ') ++p;
  return static_cast<std::size_t>(p - begin);
}

}  // namespace velmo::events::detail
