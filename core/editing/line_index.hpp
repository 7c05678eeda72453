// Line starts of a text, for finding the whole lines an edit replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velmo::editing {

class LineIndex {
 public:
  LineIndex() = default;
  // One pass over the bytes: every line feed starts a new line after it.
  explicit LineIndex(std::string_view text);

  // The number of the line holding `offset` (an offset equal to a line start belongs to that line; offsets past
  // the last start belong to the last line).
  std::size_t line_of(std::size_t offset) const noexcept;
  std::size_t line_start(std::size_t offset) const noexcept { return starts_[line_of(offset)]; }
  // The start of the line after the one holding `offset`, or the text's length for the last line.
  std::size_t next_line_start(std::size_t offset) const noexcept;
  std::size_t start_of_line(std::size_t line) const noexcept { return starts_[line]; }
  std::size_t line_count() const noexcept { return starts_.size(); }
  std::size_t text_size() const noexcept { return size_; }

 private:
  std::vector<std::uint32_t> starts_{0};
  std::size_t size_ = 0;
};

// Spaces (U+0020 only) at the start of the line holding `offset`.
std::size_t indent_at(const LineIndex& index, std::string_view text, std::size_t offset) noexcept;

}  // namespace velmo::editing
