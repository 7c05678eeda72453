/*
 * Detects a byte stream's encoding from its first four bytes and decodes UTF-16 or UTF-32 into
 * UTF-8 for the parser. WideDecoder takes the input in pieces: `decode` joins any bytes carried
 * over from the last piece to the new one and hands them to `run`. `run` checks and converts whole
 * code units, then keeps the trailing partial unit or unfinished surrogate pair in `carry_`.
 * `consumed_` records where the carried bytes begin in the whole input, so error indexes always
 * count from the input's start. Callers call `decode` any number of times, then `finish` once;
 * `decode_wide` does both for a single piece.
 */
#include "text/encoding.hpp"

#include <cstring>

#include "text/unicode.hpp"

namespace velmo::text {
namespace {

std::uint32_t byte_at(std::string_view s, std::size_t i) noexcept { return static_cast<unsigned char>(s[i]); }

// Two bytes make one unit: 0x12 0x34 reads as 0x1234 big-endian and as 0x3412 little-endian.
std::uint32_t unit16(std::string_view s, std::size_t i, bool big_endian) noexcept {
  return big_endian ? (byte_at(s, i) << 8) | byte_at(s, i + 1) : byte_at(s, i) | (byte_at(s, i + 1) << 8);
}

std::uint32_t unit32(std::string_view s, std::size_t i, bool big_endian) noexcept {
  if (big_endian) {
    return (byte_at(s, i) << 24) | (byte_at(s, i + 1) << 16) | (byte_at(s, i + 2) << 8) | byte_at(s, i + 3);
  }
  return byte_at(s, i) | (byte_at(s, i + 1) << 8) | (byte_at(s, i + 2) << 16) | (byte_at(s, i + 3) << 24);
}

// `run` rejects anything above U+10FFFF and any surrogate before calling this, so `encode_utf8`
// gets only values it can write.
void append_code_point(std::uint32_t cp, std::string& out) {
  char buffer[4];
  out.append(buffer, encode_utf8(cp, buffer));
}

bool is_wide32(Encoding e) noexcept { return e == Encoding::Utf32LE || e == Encoding::Utf32BE; }
bool is_big_endian(Encoding e) noexcept { return e == Encoding::Utf16BE || e == Encoding::Utf32BE; }

}  // namespace

Encoding detect_encoding(std::string_view head) noexcept {
  // Past the end of `head` this gives -1, which matches no byte test, so a one-byte stream "A"
  // falls through to UTF-8.
  const auto at = [&](std::size_t i) -> int { return i < head.size() ? static_cast<unsigned char>(head[i]) : -1; };
  // Byte order marks first, the four-byte ones before the two-byte ones they begin with.
  if (at(0) == 0x00 && at(1) == 0x00 && at(2) == 0xFE && at(3) == 0xFF) return Encoding::Utf32BE;
  if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0x00 && at(3) == 0x00) return Encoding::Utf32LE;
  if (at(0) == 0xFE && at(1) == 0xFF) return Encoding::Utf16BE;
  if (at(0) == 0xFF && at(1) == 0xFE) return Encoding::Utf16LE;
  if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return Encoding::Utf8;
  // An ASCII first character and the null bytes of its wider forms.
  if (at(0) == 0x00 && at(1) == 0x00 && at(2) == 0x00 && at(3) > 0x00) return Encoding::Utf32BE;
  if (at(0) > 0x00 && at(1) == 0x00 && at(2) == 0x00 && at(3) == 0x00) return Encoding::Utf32LE;
  if (at(0) == 0x00 && at(1) > 0x00) return Encoding::Utf16BE;
  if (at(0) > 0x00 && at(1) == 0x00) return Encoding::Utf16LE;
  return Encoding::Utf8;
}

std::string_view encoding_name(Encoding encoding) noexcept {
  switch (encoding) {
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf16LE: return "UTF-16LE";
    case Encoding::Utf16BE: return "UTF-16BE";
    case Encoding::Utf32LE: return "UTF-32LE";
    case Encoding::Utf32BE: return "UTF-32BE";
  }
  // Reached only for a value outside the enum.
  return "UTF-8";
}

std::optional<DecodeError> WideDecoder::run(std::string_view bytes, std::size_t base, std::string& out) {
  const bool big = is_big_endian(encoding_);
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  if (is_wide32(encoding_)) {
    // Each code unit yields at least one output byte, so this reservation is a lower bound.
    out.reserve(out.size() + n / 4);
    for (; i + 4 <= n; i += 4) {
      const std::uint32_t cp = unit32(bytes, i, big);
      // `base + i` makes the error index count from the start of the whole input, not from the
      // start of this piece.
      if (cp > 0x10FFFF) return DecodeError{base + i, "code point out of range"};
      if (cp >= 0xD800 && cp <= 0xDFFF) return DecodeError{base + i, "surrogate code point"};
      append_code_point(cp, out);
    }
  } else {
    out.reserve(out.size() + n / 2);
    while (i + 2 <= n) {
      const std::uint32_t unit = unit16(bytes, i, big);
      if (unit < 0xD800 || unit > 0xDFFF) {
        append_code_point(unit, out);
        i += 2;
        continue;
      }
      // A low surrogate (0xDC00 to 0xDFFF) with no high one before it.
      if (unit >= 0xDC00) return DecodeError{base + i, "unpaired surrogate"};
      // `i` stays on the high surrogate, so it and any partial partner are carried over and
      // retried with the next piece.
      if (i + 4 > n) break;  // the low half comes with the next piece
      const std::uint32_t low = unit16(bytes, i + 2, big);
      if (low < 0xDC00 || low > 0xDFFF) return DecodeError{base + i, "unpaired surrogate"};
      // For example, 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_code_point(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
      i += 4;
    }
  }
  // At most three bytes are left: part of a code unit, or a high surrogate and part of its partner.
  carry_size_ = n - i;
  if (carry_size_ != 0) std::memcpy(carry_, bytes.data() + i, carry_size_);
  // The next call's `base` is the offset of the first carried byte, which is the first byte of the
  // joined buffer.
  consumed_ = base + i;
  return std::nullopt;
}

std::optional<DecodeError> WideDecoder::decode(std::string_view bytes, std::string& out) {
  if (carry_size_ == 0) return run(bytes, consumed_, out);
  // The carried bytes go in front of the new piece, so a unit split across pieces is read whole.
  std::string joined(carry_, carry_size_);
  joined.append(bytes);
  carry_size_ = 0;
  return run(joined, consumed_, out);
}

std::optional<DecodeError> WideDecoder::finish() {
  if (carry_size_ == 0) return std::nullopt;
  // Two or more bytes of UTF-16 left over start a high surrogate whose partner never came.
  DecodeError error{consumed_,
                    carry_size_ >= 2 && !is_wide32(encoding_) ? "unpaired surrogate" : "incomplete code unit"};
  carry_size_ = 0;
  return error;
}

std::string WideDecoder::describe(const DecodeError& error) const {
  return "Invalid " + std::string(encoding_name(encoding_)) + ": " + error.detail + " from index " +
         std::to_string(error.index);
}

std::optional<DecodeError> decode_wide(std::string_view bytes, Encoding encoding, std::string& out) {
  WideDecoder decoder(encoding);
  if (auto error = decoder.decode(bytes, out)) return error;
  return decoder.finish();
}

}  // namespace velmo::text
