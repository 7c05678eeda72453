#include <gtest/gtest.h>

#include "editing/line_index.hpp"
#include "editing/splice_state.hpp"

namespace velmo::editing {
namespace {

TEST(LineIndex, LinesAndIndentation) {
  const std::string_view text = "a: 1\n  b: 2\n\tc: 3\nlast";
  const LineIndex index(text);
  EXPECT_EQ(index.line_count(), 4u);
  EXPECT_EQ(index.line_start(0), 0u);
  EXPECT_EQ(index.line_start(4), 0u);       // the line feed belongs to its line
  EXPECT_EQ(index.line_start(5), 5u);       // a line start belongs to its own line
  EXPECT_EQ(index.next_line_start(7), 12u);
  EXPECT_EQ(index.next_line_start(20), text.size());  // the last line ends with the text
  EXPECT_EQ(indent_at(index, text, 9), 2u);
  EXPECT_EQ(indent_at(index, text, 13), 0u);  // a tab is not indentation
  EXPECT_EQ(LineIndex("x\n").next_line_start(0), 2u);
}

TEST(SpliceState, PiecesInBaseCoordinates) {
  SpliceState state(SharedText::copy_of("a: 1\nb: 2\nc: 3\n"));
  ASSERT_TRUE(state.apply({Splice::Kind::Replace, "b: 5\n", {5, 10}, {5, 9}, true}));
  ASSERT_TRUE(state.apply({Splice::Kind::Insert, "d: 4\n", {15, 15}, {0, 14}, true}));
  ASSERT_TRUE(state.apply({Splice::Kind::Insert, "e: 5\n", {15, 15}, {0, 14}, true}));  // appends keep order
  ASSERT_TRUE(state.apply({Splice::Kind::Delete, {}, {0, 5}, {0, 4}, true}));
  EXPECT_EQ(state.join().view(), "b: 5\nc: 3\nd: 4\ne: 5\n");
  // A range cutting through the lines an earlier edit replaced cannot be expressed.
  EXPECT_FALSE(state.apply({Splice::Kind::Replace, "x\n", {7, 12}, {7, 12}, true}));
  EXPECT_TRUE(state.cuts_edit({7, 12}));
  EXPECT_FALSE(state.cuts_edit({5, 10}));
  EXPECT_EQ(state.join().view(), "b: 5\nc: 3\nd: 4\ne: 5\n");
  // Items inserted ahead of one node go right before it, after those inserted there earlier.
  SpliceState items(SharedText::copy_of("k:\n- a\ns:\n  - b\n"));
  ASSERT_TRUE(items.apply({Splice::Kind::Insert, "  - y\n", {10, 10}, {12, 15}, false}));
  ASSERT_TRUE(items.apply({Splice::Kind::Insert, "  - z\n", {10, 10}, {12, 15}, false}));
  ASSERT_TRUE(items.apply({Splice::Kind::Insert, "- q\n", {7, 7}, {3, 6}, true}));
  EXPECT_EQ(items.join().view(), "k:\n- a\n- q\ns:\n  - y\n  - z\n  - b\n");
}

}  // namespace
}  // namespace velmo::editing
