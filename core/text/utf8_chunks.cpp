/*
 * Validates UTF-8 arriving in chunks while tracking the text position reached so far in `end_`.
 * For each chunk, `begin` seeds the buffer with the bytes carried from the previous chunk, and the
 * caller appends the chunk. `check` finds the first error, moves `end_` across the valid prefix,
 * and then either carries a cut-off tail or returns a failure message located at `end_`. `finish`
 * reports a tail still carried when the input ends.
 */
#include "text/utf8_chunks.hpp"

#include <algorithm>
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

namespace {

// At most this many bytes of an invalid sequence and what follows it are listed.
constexpr std::size_t kBytesShown = 8;

std::string failure_text(std::string_view what, const TextPoint& at, std::string_view bytes) {
  std::string out(what);
  out += " at byte " + std::to_string(at.bytes) + " (line " + std::to_string(at.line) + ", column " +
         std::to_string(at.column) + "): ";
  if (bytes.size() <= kBytesShown) return out + byte_list(bytes);
  out += byte_list(bytes.substr(0, kBytesShown));
  // Puts the marker before the closing bracket, giving "[b0, ..., b7, ...]".
  out.insert(out.size() - 1, ", ...");
  return out;
}

}  // namespace

void Utf8ChunkDecoder::advance(std::string_view valid) noexcept {
  end_.bytes += valid.size();
  // Counts bytes that are not continuation bytes (10xxxxxx). In valid text this is exactly one per
  // character.
  const auto starts_char = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  end_.chars += static_cast<std::size_t>(std::count_if(valid.begin(), valid.end(), starts_char));
  const std::size_t last_break = valid.rfind('\n');
  if (last_break == std::string_view::npos) {
    end_.column += static_cast<std::size_t>(std::count_if(valid.begin(), valid.end(), starts_char));
    return;
  }
  end_.line += static_cast<std::size_t>(std::count(valid.begin(), valid.end(), '\n'));
  const std::string_view tail = valid.substr(last_break + 1);
  // For example, a tail "ab" after the last line break puts the column at 3.
  end_.column = 1 + static_cast<std::size_t>(std::count_if(tail.begin(), tail.end(), starts_char));
}

void Utf8ChunkDecoder::begin(std::string& buffer) {
  buffer.assign(carry_, carry_size_);
  carry_size_ = 0;
}

std::optional<std::string> Utf8ChunkDecoder::check(std::string& buffer) {
  const auto bad = find_utf8_error(buffer);
  advance(std::string_view(buffer).substr(0, bad ? bad->index : buffer.size()));
  if (!bad) return std::nullopt;
  const std::string_view rest = std::string_view(buffer).substr(bad->index);
  if (bad->length == 0) {
    // Valid so far but cut off: at most three bytes of a four-byte character.
    std::memcpy(carry_, rest.data(), rest.size());
    carry_size_ = rest.size();
    buffer.resize(bad->index);
    return std::nullopt;
  }
  // `advance` stopped at the bad sequence, so `end_` is the failure's position.
  std::string failure = failure_text("Invalid UTF-8", end_, rest);
  buffer.resize(bad->index);
  return failure;
}

std::optional<std::string> Utf8ChunkDecoder::finish() {
  if (carry_size_ == 0) return std::nullopt;
  std::string failure = failure_text("Invalid UTF-8 (truncated)", end_, {carry_, carry_size_});
  carry_size_ = 0;
  return failure;
}

}  // namespace velmo::text
