// What the editing tests share: dotted paths, edits as callables, and the table row of an edit sequence.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/document.hpp"
#include "editing/path.hpp"
#include "editing/path_edits.hpp"

namespace velmo::editing::testing {

// "a.0.b" is [Key a, Index 0, Key b]; "" is the root.
inline Path path_of(std::string_view dotted) {
  Path out;
  while (!dotted.empty()) {
    const std::size_t dot = dotted.find('.');
    const std::string_view seg = dotted.substr(0, dot);
    if (!seg.empty() && (seg[0] == '-' || (seg[0] >= '0' && seg[0] <= '9'))) {
      out.push_back(Segment::index(std::stoll(std::string(seg))));
    } else {
      out.push_back(Segment::key(std::string(seg)));
    }
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  return out;
}

using Edit = std::function<EditResult(Document&)>;

// An edit step that only flushes.
inline Edit flush_now() {
  return [](Document& d) -> EditResult {
    flush(d);
    return std::nullopt;
  };
}

// A text, the edits made on it in order, and the text they must leave.
struct Case {
  const char* name;
  std::string text;
  std::vector<Edit> edits;
  std::string expected;
};

}  // namespace velmo::editing::testing
