// Flow collections over several lines: where comments inside need room, and where the text being edited had them so.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "serializer/serializer.hpp"
#include "tree/node.hpp"

namespace velmo {
namespace {

// Builds a scalar node over a copy of the text; every key and entry below is made this way.
Node plain(const char* text) { return Node::scalar(SharedText::copy_of(text)); }

std::string written(const Node& root, const SerializeOptions& options = {}) {
  auto out = serialize(root, options);
  // A non-string result fails here, and an empty string comes back so the caller's EXPECT_EQ also
  // fails instead of std::get throwing.
  EXPECT_TRUE(std::holds_alternative<std::string>(out));
  return std::holds_alternative<std::string>(out) ? std::get<std::string>(out) : std::string();
}

TEST(FlowLines, CommentsInsideGoOnTheirEntriesLines) {
  Node list = Node::sequence(true);
  list.items().push_back(plain("main"));
  list.items().push_back(plain("dev"));
  // The flag false puts the comment after the entry on its line, while true puts it on its own
  // line above the entry, as the expected text shows.
  list.items()[0].meta()->set_comment(Comment{SharedText::copy_of("note"), false});
  list.items()[1].meta()->set_comment(Comment{SharedText::copy_of("above"), true});
  Node root = Node::mapping(false);
  root.pairs().insert(plain("branches"), std::move(list));
  // Comments inside force one entry per line, with the closing bracket at indentation 2.
  EXPECT_EQ(written(root), "branches: [\n  main,  # note\n  # above\n  dev\n  ]\n");
}

TEST(FlowLines, WithoutCommentsOneLine) {
  Node list = Node::sequence(true);
  list.items().push_back(plain("a"));
  Node root = Node::mapping(false);
  root.pairs().insert(plain("k"), std::move(list));
  EXPECT_EQ(written(root), "k: [a]\n");
}

TEST(FlowLines, LayoutOfTheTextIsKept) {
  Node list = Node::sequence(true);
  list.items().push_back(plain("a"));
  list.items().push_back(plain("b"));
  Node root = Node::mapping(false);
  root.pairs().insert(plain("k"), std::move(list));
  // Layouts are looked up by node address, so the pointer is taken after the list has been moved
  // into the mapping.
  const Node* held = &root.pairs()[0].value();
  FlowLayouts layouts;
  // This layout gives entries at four spaces, the bracket at two, and a comma after the last
  // entry.
  layouts.emplace(held, FlowLines{4, 2, false, false, true});
  SerializeOptions options;
  options.flow_lines = &layouts;
  EXPECT_EQ(written(root, options), "k: [\n    a,\n    b,\n  ]\n");
  // The options hold a pointer to the map, so replacing the entry changes the next write.
  layouts[held] = FlowLines{4, 0, true, true, false};
  EXPECT_EQ(written(root, options), "k: [a,\n    b]\n");
}

TEST(EmptyCollections, StayOnTheKeysAndDashesLine) {
  Node root = Node::mapping(false);
  root.pairs().insert(plain("m"), Node::mapping(false));
  Node items = Node::sequence(false);
  items.items().push_back(Node::sequence(false));
  root.pairs().insert(plain("l"), std::move(items));
  // Empty collections are written as {} and [] on their key's or dash's line.
  EXPECT_EQ(written(root), "m: {}\nl:\n  - []\n");
}

}  // namespace
}  // namespace velmo
