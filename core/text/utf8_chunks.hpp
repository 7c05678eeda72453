// UTF-8 validation of text that arrives in pieces: a character cut by a chunk boundary is carried over to the
// next chunk instead of being taken for an error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::text {

// "[b0, b1, ...]": the byte values in decimal, as failure texts list them.
std::string byte_list(std::string_view bytes);

// Where a point of the text lies: its byte offset and character offset from the start, its line and column (in
// characters), both from 1.
struct TextPoint {
  std::size_t bytes = 0;
  std::size_t chars = 0;
  std::size_t line = 1;
  std::size_t column = 1;
};

class Utf8ChunkDecoder {
 public:
  // Starts the next chunk's buffer: `buffer` becomes the bytes carried over from the last chunk, to which the
  // caller appends the chunk itself.
  void begin(std::string& buffer);

  // Checks `buffer` (carry-over plus chunk) and trims it to its valid prefix. A sequence cut off at the very
  // end is kept for the next chunk; an invalid sequence is a failure whose text gives its place in the input and
  // lists its first few bytes (not the rest of the buffer, which may be a whole chunk).
  std::optional<std::string> check(std::string& buffer);

  // The input has ended: a failure when a cut-off sequence is still carried over.
  std::optional<std::string> finish();

  [[nodiscard]] std::size_t carried() const noexcept { return carry_size_; }
  // The end of the text checked so far: where a failure lies, or the input stopped.
  [[nodiscard]] const TextPoint& end() const noexcept { return end_; }

 private:
  void advance(std::string_view valid) noexcept;

  TextPoint end_;
  char carry_[4] = {};
  std::size_t carry_size_ = 0;
};

}  // namespace velmo::text
