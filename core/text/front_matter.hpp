// Finding a YAML front matter block at the start of a Markdown text.
#pragma once

#include <optional>
#include <string_view>

namespace velmo::text {

// The parts of a text that opens with front matter. Both are views into the text given.
struct FrontMatter {
  // From just after the opening "---" up to the start of the closing line: usually it begins with the line
  // break that ended the opening line, and it always ends with the line break before the closing line.
  std::string_view yaml;
  // From the end of the closing line's content (its "---" or "..." and any trailing blanks): usually the line
  // break that ended it, or nothing at the end of the text.
  std::string_view body;
};

// `text` without its leading Unicode white space. `text` must be valid UTF-8.
std::string_view skip_leading_white_space(std::string_view text) noexcept;

// The front matter of `trimmed` (a text that starts with no white space): it opens with a line that holds only
// "---" and closes at the first later line that holds only "---" or "...", each followed by nothing but spaces or
// tabs. A "---" inside a line, or a longer rule such as "-----", opens or closes nothing. Nothing when the text
// does not open with such a line or no line closes it.
std::optional<FrontMatter> find_front_matter(std::string_view trimmed) noexcept;

}  // namespace velmo::text
