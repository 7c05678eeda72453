// Edits that cannot be written over their own entry's lines write their document's lines anew: where those lines
// are in a text, and what stays around them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "editing/metadata_edits.hpp"
#include "editing/path_edits.hpp"
#include "editing/region.hpp"
#include "editing/splice_state.hpp"
#include "load/load.hpp"

namespace velmo::editing {
namespace {

using testing::path_of;

Document load(std::string_view text, std::size_t index, bool many) {
  const SharedText source = SharedText::copy_of(text);
  Node root;
  if (many) {
    root = std::move(std::get<std::vector<Node>>(load::load_all(source, {})).at(index));
  } else {
    root = std::move(std::get<Node>(load::load_one(source, {})));
  }
  Document doc(std::move(root), source);
  doc.stream_index = index;
  doc.stream_has_many = many;
  return doc;
}

Node root_of(std::string_view text, std::size_t index) {
  return std::move(std::get<std::vector<Node>>(load::load_all(text, {})).at(index));
}

TEST(DocumentLines, FoundFromTheRootAndItsProperties) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t index;
    std::string kept_before;  // the text before the lines, with the first line's prefix
    std::string lines;        // the document's own lines, prefix included
  };
  const std::vector<Row> rows = {
      {"a text of one document", "a: 1\nb: 2\n", 0, "", "a: 1\nb: 2\n"},
      {"the middle document", "x: 1\n---\na: 1\n---\ny: 2\n", 1, "x: 1\n---\n", "a: 1\n"},
      {"a root after its marker", "x: 1\n--- [1, 2]\n...\n", 1, "x: 1\n", "--- [1, 2]\n"},
      {"an anchor on a line of its own", "x: 1\n---\n&r\na: 1\n", 1, "x: 1\n---\n", "&r\na: 1\n"},
      {"a tag on the marker's line", "--- !!map  # c\na: 1\n", 0, "", "--- !!map  # c\na: 1\n"},
      {"directives and comments above", "%YAML 1.2\n# h\n---\n- a\n", 0, "%YAML 1.2\n# h\n---\n", "- a\n"},
      {"lines of spaces after the root", "a: 1\n  \n---\nb: 2\n", 0, "", "a: 1\n  \n"},
      {"an empty document", "x: 1\n---\n---\ny: 2\n", 1, "x: 1\n---\n", ""},
      {"an empty last document without a line feed", "x: 1\n---", 1, "x: 1\n", "---"},
      {"a byte-order mark", "\xEF\xBB\xBF- a\n", 0, "", "\xEF\xBB\xBF- a\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SpliceState state(SharedText::copy_of(row.text));
    const Regions regions(state);
    const Node root = root_of(row.text, row.index);
    const auto place = regions.document(root);
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(row.text.substr(0, place->lines.start), row.kept_before);
    EXPECT_EQ(row.text.substr(place->lines.start, place->lines.end - place->lines.start), row.lines);
  }
}

TEST(DocumentLines, RootCommentFoundAboveAcrossMarkersAndDirectives) {
  struct Row {
    const char* name;
    std::string text;
    std::string comment;
    bool above;
  };
  const std::vector<Row> rows = {
      {"directly above", "# c\na: 1\n", "c", true},
      {"after a blank line", "# c\n\na: 1\n", "c", true},
      {"before the directives and marker", "# c\n%YAML 1.2\n---\na: 1\n", "c", true},
      {"after a byte-order mark", "\xEF\xBB\xBF# c\na: 1\n", "c", true},
      {"another comment", "# d\na: 1\n", "c", false},
      {"above the previous document's content", "# c\nx: 1\n---\na: 1\n", "c", false},
      {"on the marker's line only", "--- # c\na: 1\n", "c", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SpliceState state(SharedText::copy_of(row.text));
    const Regions regions(state);
    EXPECT_EQ(regions.comment_above(row.text.rfind("a: 1"), row.comment), row.above);
  }
}

EditResult comment(Document& doc, const char* dotted, const char* text) {
  return set_comment_path(doc, path_of(dotted), Comment{SharedText::copy_of(text), true});
}

// A standalone comment on an item that shares its line with its parent's dash cannot be written over that item's
// lines: the document's lines are written anew, in the text's own line ends.
TEST(DocumentLines, WrittenAnewInsideTheirStream) {
  struct Row {
    const char* name;
    std::string text;
    std::string expected;
    bool splices_again;  // lines ending with a carriage return alone are always written anew
  };
  const std::vector<Row> rows = {
      {"LF", "x: 1\n---\n- - a\n---\ny: 3\n", "x: 1\n---\n-\n  -\n    # c\n    a\n---\ny: 3\n", true},
      {"CR LF", "x: 1\r\n---\r\n- - a\r\n...\r\n", "x: 1\r\n---\r\n-\r\n  -\r\n    # c\r\n    a\r\n...\r\n",
       true},
      {"CR", "x: 1\r---\r- - a\r---\ry: 3\r", "x: 1\r---\r-\r  -\r    # c\r    a\r---\ry: 3\r", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document doc = load(row.text, 1, true);
    ASSERT_FALSE(comment(doc, "0.0", "c"));
    ASSERT_NE(doc.splice, nullptr);
    EXPECT_TRUE(doc.splice->rewrites_document());
    ASSERT_FALSE(flush(doc));
    EXPECT_EQ(doc.source->view(), row.expected);
    // The next edit splices again.
    ASSERT_FALSE(set_path(doc, path_of("0.0"), Node::scalar(SharedText::copy_of("b"))));
    EXPECT_EQ(doc.splice->rewrites_document(), !row.splices_again);
  }
}

// The empty lines after a block scalar that keeps them are its own: lines written after it, once the ranges moved
// to a flushed text, go after them.
TEST(DocumentLines, KeptEmptyLinesStayWithTheirScalar) {
  Document doc = load("a: 1\nw: |+\n  keep\n\n", 0, false);
  ASSERT_FALSE(comment(doc, "w", "c"));
  ASSERT_FALSE(flush(doc));
  ASSERT_FALSE(set_path(doc, path_of("K"), Node::scalar(SharedText::copy_of("v"))));
  ASSERT_FALSE(flush(doc));
  EXPECT_EQ(doc.source->view(), "a: 1\nw:\n  # c\n  |+\n    keep\n\nK: v\n");
}

}  // namespace
}  // namespace velmo::editing
