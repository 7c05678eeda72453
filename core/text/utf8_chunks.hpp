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

class Utf8ChunkDecoder {
 public:
  // Starts the next chunk's buffer: `buffer` becomes the bytes carried over from the last chunk, to which the
  // caller appends the chunk itself.
  void begin(std::string& buffer);

  // Checks `buffer` (carry-over plus chunk) and trims it to its valid prefix. A sequence cut off at the very
  // end is kept for the next chunk; an invalid sequence is a failure whose text lists every byte from it to the
  // end of the buffer.
  std::optional<std::string> check(std::string& buffer);

  // The input has ended: a failure when a cut-off sequence is still carried over.
  std::optional<std::string> finish();

  [[nodiscard]] std::size_t carried() const noexcept { return carry_size_; }

 private:
  char carry_[4] = {};
  std::size_t carry_size_ = 0;
};

}  // namespace velmo::text
