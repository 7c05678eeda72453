#include "text/front_matter.hpp"

#include "text/unicode.hpp"

namespace velmo::text {
namespace {

constexpr std::string_view kOpen = "---";

bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }
bool is_break(char c) noexcept { return c == '\n' || c == '\r'; }

// The end of the line's content (its delimiter and trailing blanks) when the line starting at `start` holds only
// `delimiter` and blanks.
std::optional<std::size_t> delimiter_line_end(std::string_view text, std::size_t start,
                                              std::string_view delimiter) noexcept {
  if (text.substr(start, delimiter.size()) != delimiter) return std::nullopt;
  std::size_t i = start + delimiter.size();
  while (i < text.size() && is_blank(text[i])) ++i;
  if (i < text.size() && !is_break(text[i])) return std::nullopt;
  return i;
}

// A closing line: "---" or "...".
std::optional<std::size_t> closing_line_end(std::string_view text, std::size_t start) noexcept {
  if (auto end = delimiter_line_end(text, start, "---")) return end;
  return delimiter_line_end(text, start, "...");
}

// The start of the line after the one holding text[i], or npos when that line is the last.
std::size_t next_line_start(std::string_view text, std::size_t i) noexcept {
  i = text.find_first_of("\r\n", i);
  if (i == std::string_view::npos) return i;
  if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  return i + 1;
}

}  // namespace

std::string_view skip_leading_white_space(std::string_view text) noexcept {
  std::size_t b = 0;
  while (std::size_t n = white_space_length_at(text, b)) b += n;
  return text.substr(b);
}

std::optional<FrontMatter> find_front_matter(std::string_view trimmed) noexcept {
  // The opening line, like the closing one, holds only its "---" and blanks: "---title: x" or a "----" rule
  // opens nothing.
  if (!delimiter_line_end(trimmed, 0, kOpen)) return std::nullopt;
  for (std::size_t line = next_line_start(trimmed, kOpen.size()); line != std::string_view::npos && line < trimmed.size();
       line = next_line_start(trimmed, line)) {
    if (auto end = closing_line_end(trimmed, line)) {
      return FrontMatter{trimmed.substr(kOpen.size(), line - kOpen.size()), trimmed.substr(*end)};
    }
  }
  return std::nullopt;
}

}  // namespace velmo::text
