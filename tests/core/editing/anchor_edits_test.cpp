// Edits around anchors, aliases and merge keys: a merge's alias is a use of its anchor, the tree's merged entries
// are those the text gives, moves and sorts keep every alias naming the node it named.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "edit_test_support.hpp"
#include "editing/metadata_edits.hpp"
#include "editing/path_edits.hpp"
#include "editing/transaction.hpp"
#include "load/load.hpp"

namespace velmo::editing {
namespace {

using testing::Edit;
using testing::path_of;

// The scalar owns a copy of `s`, so it outlives the caller's buffer.
Node text_node(std::string_view s) { return Node::scalar(SharedText::copy_of(s)); }

// A one-entry mapping, used both as a new merge value and as the shape `m` must take after edits.
Node mapping_of(std::string_view key, std::string_view value) {
  Node m = Node::mapping();
  m.pairs().insert(text_node(key), text_node(value));
  return m;
}

// Merges are resolved, so merged-in entries such as `m.p` are in the tree and can be addressed by
// path.
load::LoadOptions merging() {
  load::LoadOptions o;
  o.resolve_merges = true;
  return o;
}

// The tree and the document share one source, so the tree's ranges point into `doc.source`; the
// document keeps the same options as the load that built it.
Document load(std::string_view text) {
  const SharedText source = SharedText::copy_of(text);
  Document doc(std::get<Node>(load::load_one(source, merging())), source);
  doc.load_options = merging();
  return doc;
}

// The tree as the flushed text reads (merges resolved), with its ranges and the order of merged entries aside.
bool reads_as_tree(Document& doc) {
  // The flush must give no error; the flushed text is then read back with merges resolved, and a
  // text that fails to load as one node reads as false.
  EXPECT_FALSE(flush(doc).has_value());
  auto read = load::load_one(doc.source->view(), merging());
  const Node* node = std::get_if<Node>(&read);
  if (node == nullptr) return false;
  // Node equality takes mappings' entries in any order and never looks at ranges.
  return *node == doc.root;
}

// `Edit` is a `std::function`, which needs a copyable callable: the shared pointer keeps it so,
// and `deep_copy` gives each run its own tree.
Edit set(std::string_view p, Node v) {
  auto shared = std::make_shared<Node>(std::move(v));
  return [p = std::string(p), shared](Document& d) { return set_path(d, path_of(p), shared->deep_copy()); };
}
// Paths are captured as owned strings, because the views passed in may not outlive the returned
// edit.
Edit del(std::string_view p) { return [p = std::string(p)](Document& d) { return delete_path(d, path_of(p)); }; }
Edit move(std::string_view from, std::string_view to) {
  return [from = std::string(from), to = std::string(to)](Document& d) {
    return move_path(d, path_of(from), path_of(to));
  };
}
Edit sort_keys(std::string_view p) {
  return [p = std::string(p)](Document& d) { return sort_keys_path(d, path_of(p)); };
}

// Each edit must succeed in order; then the text must read back as the tree and equal the expected
// text. A move resolves both paths before changing anything: moving `l.0` to `l.2` in [a, b, c]
// puts a over c, then removes the old a, giving [b, a].
TEST(AnchorEdits, EditsLeaveTextAndTreeThatAgree) {
  const std::string merge = "base: &b {p: 1}\nm:\n  <<: *b\n  q: 2\n";
  const testing::Case cases[] = {
      {"a merge source's value", merge, {set("base.p", text_node("5"))}, "base: &b {p: 5}\nm:\n  <<: *b\n  q: 2\n"},
      {"an own key hiding a merged one goes", merge, {set("m.p", text_node("9")), del("m.p")}, merge},
      {"a merged-in key goes", merge, {del("m.p")}, "base: &b {p: 1}\nm:\n  q: 2\n"},
      {"the merge value", merge, {set("m.<<", mapping_of("z", "1"))},
       "base: &b {p: 1}\nm:\n  <<:\n    z: 1\n  q: 2\n"},
      {"a sort puts the anchor first", "top: {z: &x 1, a: *x}\n", {sort_keys("top")}, "top: {a: &x 1, z: *x}\n"},
      {"a move resolves both paths first", "l: [x, y, z]\n", {move("l.0", "l.1")}, "l: [x, z]\n"},
      {"a move to the last index", "l: [a, b, c]\n", {move("l.0", "l.2")}, "l: [b, a]\n"},
  };
  for (const testing::Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = load(c.text);
    for (const Edit& e : c.edits) {
      const EditResult r = e(doc);
      ASSERT_FALSE(r.has_value()) << r->display();
    }
    EXPECT_TRUE(reads_as_tree(doc));
    EXPECT_EQ(doc.source->view(), c.expected);
  }
}

// Each case starts after one successful edit (`l.0` set to 1, revision 1); a refused edit must
// return its error and keep the revision, the tree and the text exactly as that edit left them.
TEST(AnchorEdits, RefusedEditsChangeNothing) {
  const std::string merge = "base: &b {p: 1}\nm: {<<: *b}\na: &x {k: 1}\nc: *x\nl: [0]\n";
  const testing::Failing cases[] = {
      {"delete a merge source", del("base"), "anchor-in-use:b"},
      {"replace it by a scalar", set("base", text_node("5")), "anchor-in-use:b"},
      {"remove its anchor", [](Document& d) { return set_anchor_path(d, path_of("base"), std::nullopt); },
       "anchor-in-use:b"},
      {"rename its anchor", [](Document& d) { return set_anchor_path(d, path_of("base"), "z"); },
       "anchor-in-use:b"},
      {"move it after the merge", move("base", "z"), "anchor-in-use:b"},
      {"a merge value that is no mapping", set("m.<<", text_node("1")), "merge-value-not-a-mapping:<<"},
      {"move an alias above its anchor", move("c", "m.c"), "alias-before-anchor:x"},
      {"sort an alias", sort_keys("c"), "cannot-edit-alias"},
      {"move into itself", move("a", "a.k.z"), "move-into-itself"},
  };
  for (const testing::Failing& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = load(merge);
    ASSERT_FALSE(set_path(doc, path_of("l.0"), text_node("1")));
    const Node before = doc.root;
    const EditResult r = c.edit(doc);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->display(), c.display);
    EXPECT_EQ(doc.revision, 1u);
    EXPECT_TRUE(doc.root == before);
    EXPECT_TRUE(reads_as_tree(doc));
    EXPECT_EQ(doc.source->view(), "base: &b {p: 1}\nm: {<<: *b}\na: &x {k: 1}\nc: *x\nl: [1]\n");
  }
}

// Three edits inside a transaction, then a rollback: the tree and revision return to their loaded
// state, and a later edit is spliced into the original text.
TEST(AnchorEdits, MergedEntriesRollBackWithTheTransaction) {
  const std::string merge = "base: &b {p: 1}\nm:\n  <<: *b\n  q: 2\n";
  Document doc = load(merge);
  const Node before = doc.root;
  begin_transaction(doc);
  ASSERT_FALSE(set_path(doc, path_of("base.p"), text_node("5")));
  ASSERT_FALSE(set_path(doc, path_of("m.<<"), mapping_of("z", "1")));
  ASSERT_FALSE(delete_path(doc, path_of("m.q")));
  const Node* m = doc.root.pairs().find(text_node("m"));
  ASSERT_NE(m, nullptr);
  // With the merge value replaced and `q` deleted, `m` holds only the merged `z: 1`; `p` from
  // `base` is no longer merged in.
  EXPECT_TRUE(*m == mapping_of("z", "1"));
  end_transaction(doc, false);
  EXPECT_TRUE(doc.root == before);
  EXPECT_EQ(doc.revision, 0u);
  // After the rollback only this edit shows in the text: `p` becomes 4 and every other line stays
  // as loaded.
  ASSERT_FALSE(set_path(doc, path_of("base.p"), text_node("4")));
  EXPECT_TRUE(reads_as_tree(doc));
  EXPECT_EQ(doc.source->view(), "base: &b {p: 4}\nm:\n  <<: *b\n  q: 2\n");
}

}  // namespace
}  // namespace velmo::editing
