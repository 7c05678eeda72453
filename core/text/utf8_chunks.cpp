#include "text/utf8_chunks.hpp"

#include <cstring>

#include "text/unicode.hpp"

namespace velmo::text {

std::string byte_list(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  out += ']';
  return out;
}

void Utf8ChunkDecoder::begin(std::string& buffer) {
  buffer.assign(carry_, carry_size_);
  carry_size_ = 0;
}

std::optional<std::string> Utf8ChunkDecoder::check(std::string& buffer) {
  const auto bad = find_utf8_error(buffer);
  if (!bad) return std::nullopt;
  const std::string_view rest = std::string_view(buffer).substr(bad->index);
  if (bad->length == 0) {
    // Valid so far but cut off: at most three bytes of a four-byte character.
    std::memcpy(carry_, rest.data(), rest.size());
    carry_size_ = rest.size();
    buffer.resize(bad->index);
    return std::nullopt;
  }
  std::string failure = "Invalid UTF-8: " + byte_list(rest);
  buffer.resize(bad->index);
  return failure;
}

std::optional<std::string> Utf8ChunkDecoder::finish() {
  if (carry_size_ == 0) return std::nullopt;
  std::string failure = "Invalid UTF-8 (truncated): " + byte_list({carry_, carry_size_});
  carry_size_ = 0;
  return failure;
}

}  // namespace velmo::text
