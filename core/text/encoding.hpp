// The character encodings a YAML byte stream may be in (UTF-8, UTF-16 and UTF-32 in either byte order), how the
// encoding is told from the first bytes, and the decoding of UTF-16 and UTF-32 into the UTF-8 the parser reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::text {

enum class Encoding : std::uint8_t { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// Bytes needed to tell the encoding apart in every case.
inline constexpr std::size_t kEncodingHeadSize = 4;

// The encoding of a byte stream that starts with `head` (its first kEncodingHeadSize bytes, or all of a shorter
// stream), as YAML tells it: a byte order mark, else the null bytes around an ASCII first character, else UTF-8.
Encoding detect_encoding(std::string_view head) noexcept;

// "UTF-8", "UTF-16LE", ...
std::string_view encoding_name(Encoding encoding) noexcept;

// Why a text is not in its encoding: the byte index (into the whole input) of the code unit that is wrong, and
// what is wrong with it ("unpaired surrogate", ...).
struct DecodeError {
  std::size_t index = 0;
  std::string detail;
};

// Decodes UTF-16 or UTF-32 arriving in pieces into UTF-8. A code unit or a surrogate pair cut by the end of a
// piece is carried over to the next one. A byte order mark is decoded like any character (U+FEFF), as the UTF-8
// form of the text would hold it.
class WideDecoder {
 public:
  explicit WideDecoder(Encoding encoding) noexcept : encoding_(encoding) {}

  // Appends the UTF-8 of `bytes`, which follow the bytes given before, to `out`. On failure `out` has what came
  // before the wrong code unit, and the decoder is done.
  std::optional<DecodeError> decode(std::string_view bytes, std::string& out);
  // The input has ended: a failure when a code unit or a pair is cut off.
  std::optional<DecodeError> finish();

  // "Invalid UTF-16LE: <detail> from index <i>", as stream failures read.
  std::string describe(const DecodeError& error) const;

 private:
  std::optional<DecodeError> run(std::string_view bytes, std::size_t base, std::string& out);

  Encoding encoding_;
  char carry_[4] = {};
  std::size_t carry_size_ = 0;
  std::size_t consumed_ = 0;  // bytes of the input before the carried ones
};

// The whole of `bytes` in `encoding` (not UTF-8) as UTF-8, appended to `out`.
std::optional<DecodeError> decode_wide(std::string_view bytes, Encoding encoding, std::string& out);

}  // namespace velmo::text
