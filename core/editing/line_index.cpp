/*
 * Keeps the line-start offsets of a text as 32-bit values, found in one memchr pass. Lookups map
 * an offset to its line by binary search.
 */
#include "editing/line_index.hpp"

#include <algorithm>
#include <cstring>

namespace velmo::editing {

LineIndex::LineIndex(std::string_view text) : size_(text.size()) {
  // Reserves room for one start per 24 bytes, a guess.
  starts_.reserve(text.size() / 24 + 2);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* p = begin; p < end;) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (nl == nullptr) break;
    p = static_cast<const char*>(nl) + 1;
    // A final line feed adds a start equal to the text size, an empty last line.
    starts_.push_back(static_cast<std::uint32_t>(p - begin));
  }
}

std::size_t LineIndex::line_of(std::size_t offset) const noexcept {
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<std::size_t>(it - starts_.begin()) - 1;
}

std::size_t LineIndex::next_line_start(std::size_t offset) const noexcept {
  const std::size_t line = line_of(offset);
  return line + 1 < starts_.size() ? starts_[line + 1] : size_;
}

std::size_t indent_at(const LineIndex& index, std::string_view text, std::size_t offset) noexcept {
  std::size_t at = index.line_start(offset);
  std::size_t count = 0;
  while (at + count < text.size() && text[at + count] == ' ') ++count;
  return count;
}

}  // namespace velmo::editing
