// Paths for the editing tests, written dotted: "a.0.b" is [Key a, Index 0, Key b]; "" is the root.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "editing/path.hpp"

namespace velmo::editing::testing {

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

}  // namespace velmo::editing::testing
