/*
 * Tests path edits and transactions on Documents loaded with merge keys resolved. The path edits
 * are set, create, delete, append, insert, move, rename, sort keys and set many. Edits are
 * callables over the *_path functions. flushed flushes, reloads the text, picks the document at
 * stream_index when the source holds several, and compares data with key order ignored. It then
 * returns the text for an exact comparison with the expected splice. The transaction tests check
 * four things: begin/end calls nest as a stack of savepoints, a rollback restores tree, revision
 * and undo log, later edits still splice at the right places, and a transaction opened for a
 * thread stops other threads changing the document until it closes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "edit_test_support.hpp"
#include "editing/metadata_edits.hpp"
#include "editing/path_edits.hpp"
#include "editing/splice_state.hpp"
#include "editing/transaction.hpp"
#include "load/load.hpp"

namespace velmo::editing {
namespace {

// A plain scalar over its own copy of the text, so the node does not depend on the caller's
// buffer.
Node text_node(std::string_view s) { return Node::scalar(SharedText::copy_of(s)); }

// A scalar as a custom type writes it: the tag is the value's own.
Node tagged_node(std::string_view s) {
  Node n = text_node(s);
  // meta() returns a pointer to the node's metadata. The tag {"!", "point"} is written as
  // "!point", as the splice cases expect.
  n.meta()->set_tag(Tag{"!", "point"});
  return n;
}

// Two entries, k1: 1 and k2: x. Used as a new block or flow value to show that indentation and
// style follow the place it is written into.
Node small_mapping() {
  Node m = Node::mapping();
  m.pairs().insert(text_node("k1"), text_node("1"));
  m.pairs().insert(text_node("k2"), text_node("x"));
  return m;
}

using testing::Case;
using testing::Edit;
using testing::Failing;
using testing::expect_failures_change_nothing;
using testing::flush_now;
using testing::path_of;

// Merge keys are resolved both when loading and when flushed reloads, so "<<: *b" gives the same
// data on both sides of the comparison.
load::LoadOptions merging() {
  load::LoadOptions o;
  o.resolve_merges = true;
  return o;
}

// With many set, every document of the stream is loaded and the one at index is kept; .at throws
// if the stream has fewer documents. The options and stream position are stored on the Document,
// and flushed reads the same fields to pick the document to compare.
Document load(std::string_view text, std::size_t index = 0, bool many = false) {
  const SharedText source = SharedText::copy_of(text);
  Node root;
  if (many) {
    auto all = load::load_all(source, merging());
    root = std::move(std::get<std::vector<Node>>(all).at(index));
  } else {
    root = std::move(std::get<Node>(load::load_one(source, merging())));
  }
  Document doc(std::move(root), source);
  doc.load_options = merging();
  doc.stream_index = index;
  doc.stream_has_many = many;
  return doc;
}

// Data equality: scalars by text, collections by content; styles, comments and order of keys aside.
bool same_data(const Node& a, const Node& b) {
  if (a.kind() != b.kind()) return false;
  if (a.is_scalar()) return a.value().view() == b.value().view();
  if (a.size() != b.size()) return false;
  if (a.is_sequence()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_data(a.items()[i], b.items()[i])) return false;
    }
    return true;
  }
  if (a.is_mapping()) {
    for (const PairEntry& e : a.pairs()) {
      const PairEntry* match = nullptr;
      for (const PairEntry& f : b.pairs()) {
        // The scan does not stop at a match; the last key of b equal to e's key is the one used.
        if (same_data(e.key(), f.key())) match = &f;
      }
      if (match == nullptr || !same_data(e.value(), match->value())) return false;
    }
  }
  return true;
}

// Flushes, and checks that the new source reads back to the tree.
std::string flushed(Document& doc) {
  EXPECT_FALSE(flush(doc).has_value());
  const std::string text(doc.source->view());
  // For a stream only the edited document is compared; the other documents' text is checked by the
  // expected string.
  if (doc.stream_has_many) {
    auto all = load::load_all(text, merging());
    EXPECT_TRUE(same_data(std::get<std::vector<Node>>(all).at(doc.stream_index), doc.root)) << text;
  } else {
    auto one = load::load_one(text, merging());
    EXPECT_TRUE(std::holds_alternative<Node>(one) && same_data(std::get<Node>(one), doc.root)) << text;
  }
  return text;
}

Edit set(std::string_view p, Node v) {
  auto shared = std::make_shared<Node>(std::move(v));
  // The value is shared and deep-copied on every call, so each run of this Edit, on each fresh
  // document, starts from the same node rather than one a previous run took over.
  return [p = std::string(p), shared](Document& d) { return set_path(d, path_of(p), shared->deep_copy()); };
}
Edit set(std::string_view p, std::string_view v) { return set(p, text_node(v)); }
Edit create(std::string_view p, std::string_view v) {
  // The true argument lets set_path create missing mappings along the path. create("a.c.d") builds
  // c and d, where set("zz.q") fails with "missing-path:zz".
  return [p = std::string(p), v = std::string(v)](Document& d) { return set_path(d, path_of(p), text_node(v), true); };
}
Edit del(std::string_view p) { return [p = std::string(p)](Document& d) { return delete_path(d, path_of(p)); }; }
Edit append(std::string_view p, std::string_view v) {
  return [p = std::string(p), v = std::string(v)](Document& d) { return append_path(d, path_of(p), text_node(v)); };
}
// A negative index counts from the end: insert("s", -1, "m") on [a, b] puts m before b.
Edit insert(std::string_view p, std::int64_t i, std::string_view v) {
  return [p = std::string(p), i, v = std::string(v)](Document& d) {
    return insert_path(d, path_of(p), i, text_node(v));
  };
}
Edit sort_keys(std::string_view p) {
  return [p = std::string(p)](Document& d) { return sort_keys_path(d, path_of(p)); };
}

TEST(PathEdits, SpliceOnlyTheChangedLinesInTheTextsOwnLayout) {
  const std::string bom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"leaf", "a: 1\nb: 2\n", {set("a", "5")}, "a: 5\nb: 2\n"},
      {"leaf keeps comments around it", "a: 1\n# about b\nb: 2  # tail\nc: 3\n", {set("b", "7")},
       "a: 1\n# about b\nb: 7  # tail\nc: 3\n"},
      {"four-space steps for created mappings", "a:\n    b: 1\n", {create("a.c.d", "2")},
       "a:\n    b: 1\n    c:\n        d: 2\n"},
      {"mixed steps follow the enclosing collection", "a:\n    b: 1\nz:\n  y: 1\n", {set("z.new", small_mapping())},
       "a:\n    b: 1\nz:\n  y: 1\n  new:\n    k1: 1\n    k2: x\n"},
      {"indentless sequence append", "k:\n- a\n- b\nz: 1\n", {append("k", "c")}, "k:\n- a\n- b\n- c\nz: 1\n"},
      {"indentless sequence created under a new key", "k:\n- a\nz: 1\n",
       {set("new", Node(std::move(*[] {
          // An immediately called lambda builds the one-item sequence, so it can be moved into the
          // case list as a single expression.
          auto s = std::make_unique<Node>(Node::sequence());
          s->items().push_back(text_node("x"));
          return s;
        }())))},
       "k:\n- a\nz: 1\nnew:\n- x\n"},
      {"CR LF lines", "a: 1\r\nb:\r\n  c: 2\r\n", {set("b.c", "3"), set("b.d", small_mapping())},
       "a: 1\r\nb:\r\n  c: 3\r\n  d:\r\n    k1: 1\r\n    k2: x\r\n"},
      {"byte-order mark kept on edit", bom + "a: 1\nb: 2\n", {set("a", "5")}, bom + "a: 5\nb: 2\n"},
      {"byte-order mark kept on delete", bom + "a: 1\nb: 2\n", {del("a")}, bom + "b: 2\n"},
      {"flow collection on the path", "k: {a: 1, b: [1, 2]}\nz: 1\n", {set("k.b.0", "9")},
       "k: {a: 1, b: [9, 2]}\nz: 1\n"},
      {"later entry of a compact item", "- a: 1\n  x: 2\n- b: 3\n", {set("0.x", "5")}, "- a: 1\n  x: 5\n- b: 3\n"},
      {"first entry of a compact item keeps the dash", "- a: 1\n  x: 2\n", {set("0.a", "7")}, "- a: 7\n  x: 2\n"},
      {"first entry of an item with a block value", "- a: 1\n  x:\n    - q\n", {set("0.a", "7")},
       "- a: 7\n  x:\n    - q\n"},
      {"deleting the first entry of an item", "- a: 1\n  x: 2\n- b: 3\n", {del("0.a")}, "- x: 2\n- b: 3\n"},
      {"nested compact sequences", "x:\n  - - a\n    - b\n  - c\n", {set("x.0.0", "Z"), append("x.0", "q")},
       "x:\n  - - Z\n    - b\n    - q\n  - c\n"},
      {"insert ahead of a nested item sharing the outer dash", "x:\n  - - a\n    - b\n", {insert("x.0", 0, "z")},
       "x:\n  -\n    - z\n    - a\n    - b\n"},
      {"a mapping with an explicit key is written with its holder", "m:\n  ? a\n  : 1\n  b: 2\nz: 0\n",
       {set("m.b", "3")}, "m:\n  a: 1\n  b: 3\nz: 0\n"},
      {"an explicit key behind its properties", "m:\n  ? !t a\n  : 1\n  b: 2\nz: 0\n", {set("m.b", "3")},
       "m:\n  !t a: 1\n  b: 3\nz: 0\n"},
      {"an explicit key whose anchor stands on the indicator's line", "m:\n  ? &a\n    k\n  : 1\n  b: 2\nz: 0\n",
       {set("m.b", "3")}, "m:\n  &a k: 1\n  b: 3\nz: 0\n"},
      {"the same value twice", "a: 1\nb: 2\n", {set("a", "5"), set("a", "6")}, "a: 6\nb: 2\n"},
      {"a new entry edited again", "a: 1\n", {set("b", "2"), set("b", "3")}, "a: 1\nb: 3\n"},
      {"edit after a flush", "a: 1\nb: 2\n", {set("a", "5"), flush_now(), set("b", "6")}, "a: 5\nb: 6\n"},
      {"a neighbour's insertion survives a replacement", "a: 1\nb: 2\n", {set("c", "3"), set("b", "5")},
       "a: 1\nb: 5\nc: 3\n"},
      {"an appended item goes with its replaced sequence", "k:\n  - a\nz: 1\n", {append("k", "b"), set("k", "flat")},
       "k: flat\nz: 1\n"},
      {"appends at one point keep nesting order", "k:\n  - a\n", {set("c", "1"), append("k", "b")},
       "k:\n  - a\n  - b\nc: 1\n"},
      {"delete with the comment lines above", "a: 1\n# about b\n  # more\nb: 2\nc: 3\n", {del("b")}, "a: 1\nc: 3\n"},
      {"the comment climb stops at an item inserted ahead", "# about a\n- a\n- b\n", {insert("", 0, "z"), del("1")},
       "# about a\n- z\n- b\n"},
      {"an entry whose lines were the whole root before it was written anew", "z: 1",
       {set("a", "2"), sort_keys(""), del("z")}, "a: 2\n"},
      {"mappings created inside a flow collection are flow mappings", "k: {}\nz: 1\n",
       {create("k.a.b", "1"), create("k.a.c", "2")}, "k: {a: {b: 1, c: 2}}\nz: 1\n"},
      {"lines of spaces after a block scalar go with it", "a: |\n   x\n   \nb: 1\n",
       {set("a", Node::scalar(SharedText::copy_of("y\n"), velmo::ScalarStyle::Literal))}, "a: |\n  y\nb: 1\n"},
      {"an explicit key after a byte-order mark", bom + "?\n  g\nb: 1\n", {set("b", "2")}, bom + "g: \nb: 2\n"},
      {"lines of spaces stay where an entry was added among them", "a: b\n  \n", {set("c", "1"), set("a", "2")},
       "a: 2\nc: 1\n  \n"},
      {"a block scalar ahead of a deeper comment line is written quoted", "a: 1\n  # deep\nb: 2\n",
       {set("a", Node::scalar(SharedText::copy_of("x\n"), velmo::ScalarStyle::Literal))},
       "a: \"x\\n\"\n  # deep\nb: 2\n"},
      {"a block scalar ahead of a line of blanks holding a tab is written quoted", "- a\n\n\t\n",
       {set("0", Node::scalar(SharedText::copy_of("x\n"), velmo::ScalarStyle::Literal))}, "- \"x\\n\"\n\n\t\n"},
      {"a blank line ends the comment climb", "a: 1\n# about b\n\nb: 2\n", {del("b")}, "a: 1\n# about b\n\n"},
      {"insert before the first item goes under its comment", "items:\n  # first\n  - a\n  - b\n",
       {insert("items", 0, "z")}, "items:\n  # first\n  - z\n  - a\n  - b\n"},
      {"insert before the last item", "s:\n  - a\n  - b\n", {insert("s", -1, "m")}, "s:\n  - a\n  - m\n  - b\n"},
      {"the last item deleted", "k:\n  - a\nz: 1\n", {del("k.0")}, "k: []\nz: 1\n"},
      {"a merged key gets an entry of its own", "base: &b\n  x: 1\nm:\n  <<: *b\n  y: 2\n",
       {set("m.y", "3"), set("m.x", "4")}, "base: &b\n  x: 1\nm:\n  <<: *b\n  y: 3\n  x: 4\n"},
      {"quoted value keeps its quotes", "x: \"old\"\ny: 'a'\n", {set("x", "new"), set("y", "two words")},
       "x: \"new\"\ny: 'two words'\n"},
      {"anchor and comment carried over", "key: &a [1, 2]  # note\nother: *a\n",
       {set("key", Node(std::move(*[] {
          auto s = std::make_unique<Node>(Node::sequence());
          s->items().push_back(text_node("3"));
          return s;
        }())))},
       "key: &a [3]  # note\nother: *a\n"},
      {"a value's own tag stays, and so does its plain style", "x: \"old\"  # c\ny: !t z\n",
       {set("x", tagged_node("1,2")), set("y", tagged_node("ab"))}, "x: !point 1,2  # c\ny: !point ab\n"},
      {"a value without a tag takes the old one", "y: !t 'z'\n", {set("y", "ab")}, "y: !t 'ab'\n"},
      {"last line without a line feed", "a: 1\nb: 2", {set("c", "3")}, "a: 1\nb: 2\nc: 3\n"},
      {"document of comments only", "# only a comment\n", {set("a", "1")}, "# only a comment\na: 1\n"},
  };
  // Each case starts from a freshly loaded document, so edits of one case never reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = load(c.text);
    for (const Edit& e : c.edits) {
      const EditResult r = e(doc);
      ASSERT_FALSE(r.has_value()) << r->display();
    }
    // A document loaded from text keeps splice state after its edits;
    // ADocumentWithoutSourceIsWrittenWhole shows the null case.
    EXPECT_NE(doc.splice, nullptr);
    EXPECT_EQ(flushed(doc), c.expected);
  }
}

TEST(PathEdits, OneDocumentOfAStreamChangesOnlyItsOwnLines) {
  // Document 1 of three. Only the lines between its separators may change, and flushed compares
  // that document alone.
  Document doc = load("a: 1\n---\nb: 2\nc: 3\n---\nd: 4\n", 1, true);
  ASSERT_FALSE(set_path(doc, path_of("b"), text_node("5")));
  ASSERT_FALSE(set_path(doc, path_of("b"), text_node("6")));  // a second edit reads the stream again
  EXPECT_EQ(flushed(doc), "a: 1\n---\nb: 6\nc: 3\n---\nd: 4\n");
  // An empty path names the root, so the whole second document becomes the scalar "root" while its
  // separators stay.
  ASSERT_FALSE(set_path(doc, {}, text_node("root")));
  EXPECT_EQ(flushed(doc), "a: 1\n---\nroot\n---\nd: 4\n");
}

TEST(PathEdits, AnEmptyRootWithACommentIsWrittenNull) {
  Document doc = load("- a\n---\n- b\n", 0, true);
  // Sets the root of the first document to an empty scalar before commenting it.
  ASSERT_FALSE(set_path(doc, {}, Node::scalar(SharedText::copy_of(""))));
  ASSERT_FALSE(set_comment_path(doc, {}, velmo::Comment{SharedText::copy_of("note"), false}));
  // Written as nothing, the first document would be gone and the stream would hold one document, not two.
  ASSERT_FALSE(flush(doc));
  EXPECT_EQ(doc.source->view(), "null  # note\n---\n- b\n");
}

TEST(PathEdits, StructuralEdits) {
  Document moved = load("a: 1\nb: 2\n");
  // A move is one edit: revision rises by one, and the moved entry is written at the end of the
  // mapping.
  ASSERT_FALSE(move_path(moved, path_of("a"), path_of("c")));
  EXPECT_EQ(moved.revision, 1u);
  EXPECT_EQ(flushed(moved), "b: 2\nc: 1\n");

  Document renamed = load("a: 1  # c\nb: 2\n");
  // A rename keeps the entry's value, position and inline comment; only the key text changes.
  ASSERT_FALSE(rename_path(renamed, path_of("a"), "z"));
  EXPECT_EQ(flushed(renamed), "z: 1  # c\nb: 2\n");

  // A key that flow text cannot hold plain is written quoted, from the quoted node that replaced the plain one.
  Document flow = load("m: {a: 1, b: [2]}\n");
  // "x,y" holds a flow indicator, so inside the braces it must be quoted to read back as one key.
  ASSERT_FALSE(rename_path(flow, path_of("m.b"), "x,y"));
  EXPECT_EQ(flushed(flow), "m: {a: 1, \"x,y\": [2]}\n");

  Document sorted = load("top: 1\nm:\n  c: 3\n  a: 1\n  b: 2\nend: 0\n");
  ASSERT_FALSE(sort_keys_path(sorted, path_of("m")));
  EXPECT_EQ(flushed(sorted), "top: 1\nm:\n  a: 1\n  b: 2\n  c: 3\nend: 0\n");

  std::vector<std::pair<Path, Node>> pairs;
  pairs.emplace_back(path_of("a"), text_node("9"));
  pairs.emplace_back(path_of("b"), text_node("8"));
  Document many = load("a: 1\nb: 2\n");
  // All pairs are applied as one edit: revision is 1 after both values change.
  ASSERT_FALSE(set_many_path(many, std::move(pairs)));
  EXPECT_EQ(many.revision, 1u);
  EXPECT_EQ(flushed(many), "a: 9\nb: 8\n");
}

TEST(PathEdits, AFailedEditChangesNothing) {
  std::vector<std::pair<Path, Node>> pairs;
  pairs.emplace_back(path_of("a"), text_node("1"));
  pairs.emplace_back(path_of("zz.q"), text_node("2"));
  // Shared so each run of the failing edit below can deep-copy the pairs afresh. The second pair's
  // parent zz is missing, so the whole set many must leave a unchanged too.
  auto shared_pairs = std::make_shared<std::vector<std::pair<Path, Node>>>(std::move(pairs));
  const Failing cases[] = {
      {"key under a scalar", set("a.b", "1"), "create-needs-mapping"},
      {"create under a scalar", create("a.x", "1"), "create-needs-mapping"},
      {"create through a scalar", create("a.x.y", "1"), "cannot-descend-into-scalar:x"},
      {"index out of range", set("s.5", "1"), "index-out-of-range-edit:5"},
      {"missing parent", set("zz.q", "1"), "missing-path:zz"},
      {"delete of a missing key", del("nope"), "missing-path"},
      {"delete of the root", del(""), "edit-error"},
      {"append to a mapping", append("m", "x"), "not-a-sequence"},
      {"insert out of range", insert("s", 7, "x"), "index-out-of-range-edit"},
      {"set many: the second pair fails",
       [shared_pairs](Document& d) {
         std::vector<std::pair<Path, Node>> copy;
         for (const auto& [p, v] : *shared_pairs) copy.emplace_back(p, v.deep_copy());
         return set_many_path(d, std::move(copy));
       },
       "missing-path:zz"},
      {"move into itself", [](Document& d) { return move_path(d, path_of("a"), path_of("a.b")); },
       "move-into-itself"},
      {"move to a bad place", [](Document& d) { return move_path(d, path_of("m"), path_of("a.b")); },
       "create-needs-mapping"},
  };
  const std::string text = "a: 1\nm:\n  k: v\ns:\n  - x\n";
  // The loader lambda hides load's index and stream defaults behind the one-argument form the
  // helper calls.
  expect_failures_change_nothing(cases, text, [](std::string_view t) { return load(t); }, flushed,
                                 "a: 1\nm:\n  k: w\ns:\n  - x\n");
}

TEST(PathEdits, AnAnchorAnAliasStillNamesIsNotRemoved) {
  // a holds the anchored mapping x and list.0 the anchored scalar y; c and d alias them.
  const std::string text = "a: &x {b: 1}\nlist:\n  - &y 1\nc: *x\nd: *y\n";
  const Failing cases[] = {
      {"delete", del("a"), "anchor-in-use:x"},
      {"a value of another kind", set("a", "5"), "anchor-in-use:x"},
      {"an item", set("list.0", small_mapping()), "anchor-in-use:y"},
  };
  for (const Failing& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = load(text);
    // Replacing an anchored node with one of another kind, or deleting it, would leave an alias
    // naming nothing, so the edit is refused.
    const EditResult r = c.edit(doc);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->display(), c.display);
    // A refused edit does not raise the revision.
    EXPECT_EQ(doc.revision, 0u);
  }
  Document doc = load(text);
  // A mapping replacing a mapping keeps anchor x, and takes the old value's flow style as the
  // written text shows.
  ASSERT_FALSE(set_path(doc, path_of("a"), small_mapping()));  // a mapping keeps the anchor
  EXPECT_EQ(flushed(doc), "a: &x {k1: 1, k2: x}\nlist:\n  - &y 1\nc: *x\nd: *y\n");
}

TEST(PathEdits, ADocumentWithoutSourceIsWrittenWhole) {
  Node root = Node::mapping();
  root.pairs().insert(text_node("a"), text_node("1"));
  // No source text: edits keep no splice state, and flush writes the whole tree in a default
  // layout.
  Document doc(std::move(root), std::nullopt);
  ASSERT_FALSE(set_path(doc, path_of("b"), text_node("2")));
  EXPECT_EQ(doc.splice, nullptr);
  ASSERT_FALSE(flush(doc));
  EXPECT_EQ(doc.source->view(), "a: 1\nb: 2\n");
}

// A rolled-back transaction leaves tree, text and revision as they were, and the edits after it splice from the
// restored ranges; with a flush inside the block, and with an edit after that flush (the ranges moved).
TEST(Transactions, RollbackIsExactAndLaterEditsSplice) {
  // Four-space steps under m and an indentless sequence under s, so a wrong restore of ranges
  // would show in the text.
  const std::string text = "a: 1\nm:\n    k: v\n    j: w\ns:\n- x\n- y\n";
  const std::vector<Edit> blocks[] = {
      {set("m.k", "2")},
      {set("m.k", small_mapping()), del("s.0"), insert("s", 0, "z"), set("new", "1")},
      {sort_keys("m"), del("a"), create("p.q.r", "1")},
      {set("", small_mapping())},
      {set("m.k", "2"), flush_now(), set("m.j", "3")},
      {append("s", "z"), flush_now(), del("m.k"), flush_now()},
  };
  for (std::size_t i = 0; i < std::size(blocks); ++i) {
    SCOPED_TRACE(i);
    // The run with an edit before the block checks that rollback returns to that edited state, not
    // to the loaded text.
    for (const bool edited_before : {false, true}) {
      Document doc = load(text);
      if (edited_before) {
        ASSERT_FALSE(set_path(doc, path_of("s.1"), text_node("Y")));
      }
      // A deep copy, so later edits to doc.root cannot change what the rollback is compared with.
      const Node before = doc.root.deep_copy();
      const std::uint64_t revision = doc.revision;
      begin_transaction(doc);
      for (const Edit& e : blocks[i]) {
        const EditResult r = e(doc);
        ASSERT_FALSE(r.has_value()) << r->display();
      }
      // false rolls back every edit since begin_transaction, flushes inside the block included.
      end_transaction(doc, false);
      EXPECT_TRUE(doc.root == before);
      EXPECT_EQ(doc.revision, revision);
      // Closing the outermost block leaves no undo entries behind.
      EXPECT_TRUE(doc.undo.empty());
      const std::string y = edited_before ? "Y" : "y";
      // An edit after the rollback must splice into the restored ranges: only j changes, and an
      // earlier "Y" stays.
      ASSERT_FALSE(set_path(doc, path_of("m.j"), text_node("9")));
      EXPECT_EQ(flushed(doc), "a: 1\nm:\n    k: v\n    j: 9\ns:\n- x\n- " + y + "\n");
    }
  }
}

TEST(Transactions, NestAsAStack) {
  Document doc = load("a: 1\nb: 2\n");
  begin_transaction(doc);
  ASSERT_FALSE(set_path(doc, path_of("a"), text_node("5")));
  begin_transaction(doc);
  ASSERT_FALSE(set_path(doc, path_of("b"), text_node("6")));
  // Rolls back only the edit to b made since the inner begin; the edit to a stays under the outer
  // block.
  end_transaction(doc, false);  // the inner block only
  ASSERT_FALSE(set_path(doc, path_of("c"), text_node("7")));
  end_transaction(doc, true);
  EXPECT_TRUE(doc.savepoints.empty());
  EXPECT_TRUE(doc.undo.empty());  // nothing left to roll back
  // Two edits survive (a and c); the rolled-back edit's revision is taken back.
  EXPECT_EQ(doc.revision, 2u);
  EXPECT_EQ(flushed(doc), "a: 5\nb: 2\nc: 7\n");
  end_transaction(doc, false);  // none open: nothing happens
  EXPECT_EQ(flushed(doc), "a: 5\nb: 2\nc: 7\n");
}

TEST(Transactions, BelongToTheThreadThatOpenedThem) {
  const std::thread::id owner = std::this_thread::get_id();
  std::thread::id other;
  // Gets the id of a thread that has already finished, only to have an id that is not the owner's.
  std::thread([&] { other = std::this_thread::get_id(); }).join();
  Document doc = load("a: 1\nb: 2\n");
  // With no transaction open, any thread may change the document.
  EXPECT_TRUE(may_change(doc, owner));
  EXPECT_TRUE(may_change(doc, other));
  begin_transaction(doc, owner);
  ASSERT_FALSE(set_path(doc, path_of("a"), text_node("5")));
  begin_transaction(doc, owner);
  // An edit's own transaction (set many) nests inside and names no thread.
  ASSERT_FALSE(set_many_path(doc, {{path_of("b"), text_node("6")}}));
  EXPECT_TRUE(may_change(doc, owner));
  EXPECT_FALSE(may_change(doc, other));
  // Another thread's close does nothing, whatever it asks.
  EXPECT_FALSE(end_transaction_of(doc, false, other));
  EXPECT_FALSE(end_transaction_of(doc, true, other));
  EXPECT_EQ(doc.savepoints.size(), 2u);
  // Rolling back the inner block undoes the set many on b, so only a: 5 survives and revision ends
  // at 1.
  EXPECT_TRUE(end_transaction_of(doc, false, owner));  // the inner block
  EXPECT_FALSE(may_change(doc, other));
  EXPECT_TRUE(end_transaction_of(doc, true, owner));
  // Closing the owner's last block opens the document to other threads again.
  EXPECT_TRUE(may_change(doc, other));
  EXPECT_FALSE(end_transaction_of(doc, true, owner));  // none open
  EXPECT_EQ(flushed(doc), "a: 5\nb: 2\n");
  EXPECT_EQ(doc.revision, 1u);
}

TEST(Transactions, ARootReadAgainIsPutBack) {
  Document doc = load("a: 1\nb: [x]\n");
  begin_transaction(doc);
  ASSERT_FALSE(set_path(doc, path_of("a"), text_node("2")));
  // The flush inside the transaction writes "a: 2" into the source before the root is read again
  // from it.
  ASSERT_FALSE(flush(doc));
  // Replacing the root from the flushed text drops the splice state, so the next edit must set it
  // up again.
  reload_root(doc, std::get<Node>(load::load_one(*doc.source, merging())), merging());
  EXPECT_EQ(doc.splice, nullptr);
  ASSERT_FALSE(set_path(doc, path_of("b.0"), text_node("y")));
  // The rollback puts back the root from before the reload, with a as "1".
  end_transaction(doc, false);
  EXPECT_EQ(doc.root.pairs()[0].value().value().view(), "1");
  // The append splices into "b: [x]", which shows the source text was restored along with the
  // tree, and the edit to b.0 made after the reload was undone.
  ASSERT_FALSE(append_path(doc, path_of("b"), text_node("z")));
  EXPECT_EQ(flushed(doc), "a: 1\nb: [x, z]\n");
}

}  // namespace
}  // namespace velmo::editing
