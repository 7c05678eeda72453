#include "text/front_matter.hpp"

#include "text/unicode.hpp"

namespace velmo::text {
namespace {

constexpr std::string_view kOpen = "---";

bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }
bool is_break(char c) noexcept { return c == '\n' || c == '\r'; }

// The end of the delimiter's content when the line starting at `start` holds only "---" or "..." and blanks.
std::optional<std::size_t> closing_line_end(std::string_view text, std::size_t start) noexcept {
  const std::string_view line = text.substr(start, 3);
  if (line != "---" && line != "...") return std::nullopt;
  std::size_t i = start + 3;
  while (i < text.size() && is_blank(text[i])) ++i;
  if (i < text.size() && !is_break(text[i])) return std::nullopt;
  return i;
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
  if (!trimmed.starts_with(kOpen)) return std::nullopt;
  // The rest of the opening line belongs to the YAML; a closing line comes after it.
  for (std::size_t line = next_line_start(trimmed, kOpen.size()); line != std::string_view::npos && line < trimmed.size();
       line = next_line_start(trimmed, line)) {
    if (auto end = closing_line_end(trimmed, line)) {
      return FrontMatter{trimmed.substr(kOpen.size(), line - kOpen.size()), trimmed.substr(*end)};
    }
  }
  return std::nullopt;
}

}  // namespace velmo::text
