// What the editing tests share: dotted paths, edits as callables, the table rows of edit sequences and of edits
// that must fail.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <span>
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

// An edit that must fail, and the display text of its error.
struct Failing {
  const char* name;
  Edit edit;
  std::string display;
};

// Each edit, made on `text` after an edit that succeeded (`m.k` set to "w"), must fail with its error and leave
// the tree, the revision and the flushed text (`after`) as the successful edit left them. `load` and `flushed`
// are the test file's own.
template <class Load, class Flushed>
void expect_failures_change_nothing(std::span<const Failing> cases, const std::string& text, Load&& load,
                                    Flushed&& flushed, const std::string& after) {
  for (const Failing& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = load(text);
    ASSERT_FALSE(set_path(doc, path_of("m.k"), Node::scalar(SharedText::copy_of("w"))));
    const Node before = doc.root;
    const EditResult r = c.edit(doc);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->display(), c.display);
    EXPECT_EQ(doc.revision, 1u);
    EXPECT_TRUE(doc.root == before);
    EXPECT_EQ(flushed(doc), after);
  }
}

// A text, the edits made on it in order, and the text they must leave.
struct Case {
  const char* name;
  std::string text;
  std::vector<Edit> edits;
  std::string expected;
};

}  // namespace velmo::editing::testing
