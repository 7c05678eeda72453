/*
 * Tests resolve_merges, which rewrites a node tree in place so that each mapping with a `<<` key
 * takes in the entries of the mapping or mappings that key names, along with count_nodes and
 * is_merge_key. The small helpers build plain scalars, mappings and sequences, and set anchors or
 * source ranges through a node's meta. Each test runs resolve_merges, then checks the key order,
 * values, ranges and anchors that result. Together the tests fix the rules: merged keys come
 * before own keys, own keys and earlier sources win, and an alias names the most recent anchor
 * before it. They also require that merged copies lose ranges and anchors, that very deep trees
 * still resolve, and that an optional work budget makes the call return false once exceeded.
 */
#include "load/merge.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tree/pairs.hpp"

namespace velmo::load {
namespace {

// Copies the text into a new SharedText, so the caller's string need not outlive the node; plain
// unless another style is given, which lets tests make keys that look alike but differ in style.
Node s(std::string_view text, ScalarStyle style = ScalarStyle::Plain) {
  return Node::scalar(SharedText::copy_of(text), style);
}

// Inserts the entries in the given order, so keys_of reports them in that order; each key and
// value is copied out of the initializer_list.
Node m(std::initializer_list<std::pair<Node, Node>> entries) {
  Node node = Node::mapping(true);
  for (const auto& [key, value] : entries) node.pairs().insert(key, value);
  return node;
}

// Items are copied in order out of the initializer_list; very deep trees are therefore built by
// moves instead.
Node seq(std::initializer_list<Node> items) {
  Node node = Node::sequence(true);
  for (const Node& item : items) node.items().push_back(item);
  return node;
}

// Takes the node by value, so the caller's node is left without the anchor.
Node anchored(Node node, std::string name) {
  node.meta()->set_anchor(std::move(name));
  return node;
}

// Sets a byte range on the returned node only; nested nodes need their own ranged call.
Node ranged(Node node, std::size_t start, std::size_t end) {
  node.meta()->set_source_range(SourceRange{start, end});
  return node;
}

// A plain, unanchored, untagged "<<" scalar, the only form is_merge_key accepts (see the
// IsMergeKey test below).
Node merge_key() { return s("<<"); }

// The keys of a mapping, in entry order, as texts.
std::vector<std::string> keys_of(const Node& mapping) {
  std::vector<std::string> keys;
  for (const PairEntry& entry : mapping.pairs()) keys.emplace_back(entry.key().value().view());
  return keys;
}

// Looks the key up as a plain scalar; on a miss it records a test failure naming the key and
// returns a static empty Node, so chained calls go on without dereferencing null.
const Node& value_at(const Node& mapping, std::string_view key) {
  const Node* value = mapping.pairs().find(s(key));
  EXPECT_NE(value, nullptr) << key;
  static const Node missing;
  return value != nullptr ? *value : missing;
}

using Keys = std::vector<std::string>;

// `item` merges base through *b: merged x and y are placed before own z, y keeps its own value
// "3", and base itself keeps only x and y.
TEST(ResolveMerges, MergedKeysComeFirstAndOwnKeysWin) {
  Node root = m({{s("base"), anchored(m({{s("x"), s("1")}, {s("y"), s("2")}}), "b")},
                 {s("item"), m({{merge_key(), Node::alias("b")}, {s("y"), s("3")}, {s("z"), s("4")}})}});
  resolve_merges(root);
  const Node& item = value_at(root, "item");
  EXPECT_EQ(keys_of(item), (Keys{"x", "y", "z"}));
  EXPECT_EQ(value_at(item, "x"), s("1"));
  EXPECT_EQ(value_at(item, "y"), s("3"));
  EXPECT_EQ(keys_of(value_at(root, "base")), (Keys{"x", "y"}));
}

// The list [*a, "ignored", *b, *missing] skips the scalar and the unknown anchor; a gives k and p,
// b adds only q because k is taken, and `own` ends last although it sits before `<<`.
TEST(ResolveMerges, EarlierSourcesWinInAMergeList) {
  Node root = m({{s("a"), anchored(m({{s("k"), s("from a")}, {s("p"), s("1")}}), "a")},
                 {s("b"), anchored(m({{s("q"), s("2")}, {s("k"), s("from b")}}), "b")},
                 {s("item"), m({{s("own"), s("0")},
                                {merge_key(), seq({Node::alias("a"), s("ignored"), Node::alias("b"),
                                                   Node::alias("missing")})}})}});
  resolve_merges(root);
  const Node& item = value_at(root, "item");
  EXPECT_EQ(keys_of(item), (Keys{"k", "p", "q", "own"}));
  EXPECT_EQ(value_at(item, "k"), s("from a"));
}

// Each case must leave the whole tree unchanged, `<<` entry included: the value names no mapping,
// or the key is quoted, commented or tagged and so is not a merge key.
TEST(ResolveMerges, LeavesTheMergeKeyWhenNothingMerges) {
  struct Case {
    const char* name;
    Node merge_value;
    Node key;
  };
  const Node anchors = m({{s("sc"), anchored(s("x"), "sc")},
                          {s("sq"), anchored(seq({s("x")}), "sq")},
                          {s("full"), anchored(m({{s("own"), s("1")}}), "full")}});
  Node commented = merge_key();
  commented.meta()->set_comment(Comment{SharedText::copy_of("c"), false});
  Node tagged = merge_key();
  tagged.meta()->set_tag(Tag{"!!", "merge"});
  Node mapping_with_alias = m({{s("z"), s("1")}});
  const Case cases[] = {
      {"AliasToScalar", Node::alias("sc"), merge_key()},
      {"AliasToSequence", Node::alias("sq"), merge_key()},
      {"UnknownAnchor", Node::alias("nope"), merge_key()},
      {"ScalarValue", s("x"), merge_key()},
      {"ListOfNoMappings", seq({Node::alias("sc"), s("x"), Node::alias("sq")}), merge_key()},
      {"QuotedKey", Node::alias("full"), s("<<", ScalarStyle::SingleQuoted)},
      {"CommentedKey", Node::alias("full"), commented},
      {"TaggedKey", Node::alias("full"), tagged},
  };
  // Each run starts from a fresh copy of the anchors and compares against a snapshot taken just
  // before resolving.
  for (const Case& c : cases) {
    Node root = anchors;
    root.pairs().insert(s("item"), m({{c.key, c.merge_value}, {s("own"), s("2")}}));
    const Node before = root;
    resolve_merges(root);
    EXPECT_EQ(root, before) << c.name;
  }
}

// The second list item merges `outer`, whose `deep` value itself merges *b; the copy must come out
// with x resolved, so merges inside merged values are handled as well.
TEST(ResolveMerges, MergesInsideSequencesAndMergedValues) {
  // The merged-in value of `deep` holds a mapping that merges too.
  Node root = m({{s("base"), anchored(m({{s("x"), s("1")}}), "b")},
                 {s("outer"), anchored(m({{s("deep"), m({{merge_key(), Node::alias("b")}})}}), "o")},
                 {s("list"), seq({m({{merge_key(), Node::alias("b")}, {s("z"), s("1")}}), m({{merge_key(), Node::alias("o")}})})}});
  resolve_merges(root);
  const Node& list = value_at(root, "list");
  EXPECT_EQ(keys_of(list.items()[0]), (Keys{"x", "z"}));
  const Node& copied_deep = value_at(list.items()[1], "deep");
  EXPECT_EQ(keys_of(copied_deep), (Keys{"x"}));
}

// No key is copied because `own` is already present, yet the `<<` entry is still removed and the
// own value "2" stays.
TEST(ResolveMerges, TheMergeKeyGoesEvenWhenEveryKeyIsAlreadyPresent) {
  Node root = m({{s("full"), anchored(m({{s("own"), s("1")}}), "full")},
                 {s("item"), m({{merge_key(), Node::alias("full")}, {s("own"), s("2")}})}});
  resolve_merges(root);
  const Node& item = value_at(root, "item");
  EXPECT_EQ(keys_of(item), (Keys{"own"}));
  EXPECT_EQ(value_at(item, "own"), s("2"));
}

// leaf gets b, m, l: mid's own merge is applied by the time mid's entries are copied into leaf.
TEST(ResolveMerges, ChainsCarryThrough) {
  Node root = m({{s("base"), anchored(m({{s("b"), s("1")}}), "base")},
                 {s("mid"), anchored(m({{merge_key(), Node::alias("base")}, {s("m"), s("2")}}), "mid")},
                 {s("leaf"), m({{merge_key(), Node::alias("mid")}, {s("l"), s("3")}})}});
  resolve_merges(root);
  EXPECT_EQ(keys_of(value_at(root, "mid")), (Keys{"b", "m"}));
  EXPECT_EQ(keys_of(value_at(root, "leaf")), (Keys{"b", "m", "l"}));
}

// Order in `list`: k and i from the inline mapping, p from *a (k is taken), j from the third
// source (its own merge yields k and p, already present), then own.
TEST(ResolveMerges, InlineMappingsAndListsMixingThemWithAliases) {
  // <<: [{k: inline, i: 1}, *a, {<<: *a, j: 2}]: the earlier source wins, and an inline source merges first.
  Node root = m({{s("a"), anchored(m({{s("k"), s("from a")}, {s("p"), s("1")}}), "a")},
                 {s("single"), m({{merge_key(), m({{s("x"), s("1")}})}, {s("y"), s("2")}})},
                 {s("list"), m({{merge_key(), seq({m({{s("k"), s("inline")}, {s("i"), s("1")}}), Node::alias("a"),
                                                   m({{merge_key(), Node::alias("a")}, {s("j"), s("2")}})})},
                                {s("own"), s("0")}})}});
  resolve_merges(root);
  EXPECT_EQ(keys_of(value_at(root, "single")), (Keys{"x", "y"}));
  const Node& list = value_at(root, "list");
  EXPECT_EQ(keys_of(list), (Keys{"k", "i", "p", "j", "own"}));
  EXPECT_EQ(value_at(list, "k"), s("inline"));
}

TEST(ResolveMerges, OwnKeysWinWhenTheyLoadAlikeInAnotherStyle) {
  // 'x' (own, quoted) and x (merged, plain) are one key once loaded, and so are '1' and 1: keys are never
  // resolved.
  Node root = m({{s("base"), anchored(m({{s("x"), s("merged")}, {s("1"), s("int")}}), "b")},
                 {s("item"), m({{merge_key(), Node::alias("b")}, {s("x", ScalarStyle::SingleQuoted), s("own")},
                                {s("1", ScalarStyle::SingleQuoted), s("str")}})}});
  // Only the two own entries remain, in their own order and with their quoted keys; the merged
  // plain x and 1 add nothing.
  resolve_merges(root);
  const Node& item = value_at(root, "item");
  ASSERT_EQ(item.size(), 2u);
  EXPECT_EQ(item.pairs()[0].key(), s("x", ScalarStyle::SingleQuoted));
  EXPECT_EQ(item.pairs()[0].value(), s("own"));
  EXPECT_EQ(item.pairs()[1].key(), s("1", ScalarStyle::SingleQuoted));
  EXPECT_EQ(item.pairs()[1].value(), s("str"));
}

TEST(ResolveMerges, AnAliasNamesTheMostRecentAnchorBeforeIt) {
  // a: &x {p: 1}, b: {<<: *x}, c: &x {q: 2}, d: {<<: *x}
  Node root = m({{s("a"), anchored(m({{s("p"), s("1")}}), "x")},
                 {s("b"), m({{merge_key(), Node::alias("x")}})},
                 {s("c"), anchored(m({{s("q"), s("2")}}), "x")},
                 {s("d"), m({{merge_key(), Node::alias("x")}})}});
  // b resolves to the first mapping anchored x and d to the second, following document order.
  resolve_merges(root);
  EXPECT_EQ(keys_of(value_at(root, "b")), (Keys{"p"}));
  EXPECT_EQ(keys_of(value_at(root, "d")), (Keys{"q"}));
}

TEST(ResolveMerges, NodesAnchoredInAMergeValueOutliveIt) {
  // d: {<<: [&c {x: &v [1]}]}, m: {<<: *c, y: *v}: the merge value leaves `d`, but `*c` and `*v` still name its
  // nodes; the alias becomes a copy, and merged copies carry no anchor.
  Node inner = anchored(m({{s("x"), anchored(seq({s("1")}), "v")}}), "c");
  Node root = m({{s("d"), m({{merge_key(), seq({inner})}})},
                 {s("m"), m({{merge_key(), Node::alias("c")}, {s("y"), Node::alias("v")}})}});
  // Without a budget argument the call must still report success.
  ASSERT_TRUE(resolve_merges(root));
  EXPECT_EQ(keys_of(value_at(root, "d")), (Keys{"x"}));
  const Node& merged = value_at(root, "m");
  EXPECT_EQ(keys_of(merged), (Keys{"x", "y"}));
  EXPECT_EQ(value_at(merged, "y"), seq({s("1")}));
  // The `x` value copied into m carries no anchor, and neither does the copy left in d after its
  // merge value is removed.
  EXPECT_EQ(value_at(merged, "x").anchor(), nullptr);
  EXPECT_EQ(value_at(value_at(root, "d"), "x").anchor(), nullptr);
}

TEST(ResolveMerges, AnchorsKeepNamingTheirNodesWhenTheirMappingIsRewritten) {
  // outer: {<<: *b, inner: &i {z: 1}}, then use: {<<: *i}: merging `outer` moves `inner`.
  Node root = m({{s("base"), anchored(m({{s("x"), s("1")}}), "b")},
                 {s("outer"), m({{merge_key(), Node::alias("b")}, {s("inner"), anchored(m({{s("z"), s("1")}}), "i")}})},
                 {s("use"), m({{merge_key(), Node::alias("i")}})}});
  // *i still resolves to {z: 1} although `inner` now sits after the merged x in a rewritten outer.
  resolve_merges(root);
  EXPECT_EQ(keys_of(value_at(root, "outer")), (Keys{"x", "inner"}));
  EXPECT_EQ(keys_of(value_at(root, "use")), (Keys{"z"}));
}

// Two anchors named "a" precede the alias; the merge must take the later one, {new: 2}.
TEST(ResolveMerges, ALaterAnchorOfTheSameNameBeforeTheAliasReplacesTheEarlier) {
  Node root = seq({anchored(m({{s("old"), s("1")}}), "a"), anchored(m({{s("new"), s("2")}}), "a"),
                   m({{merge_key(), Node::alias("a")}})});
  resolve_merges(root);
  EXPECT_EQ(keys_of(root.items()[2]), (Keys{"new"}));
}

// Every node in the source mapping has a range, so the checks can tell copied nodes (no range)
// from kept ones (ranges unchanged).
TEST(ResolveMerges, MergedCopiesHaveNoRangesAndAreIndependent) {
  Node root = m({{ranged(s("base"), 0, 4),
                  anchored(ranged(m({{ranged(s("x"), 7, 8), ranged(m({{ranged(s("n"), 11, 12), ranged(s("1"), 14, 15)}}), 10, 16)}}), 6, 17), "b")},
                 {ranged(s("item"), 18, 22),
                  ranged(m({{ranged(merge_key(), 24, 26), Node::alias("b")}, {ranged(s("own"), 30, 33), ranged(s("2"), 35, 36)}}), 23, 37)}});
  resolve_merges(root);
  Node& item = root.pairs()[1].value();
  ASSERT_EQ(keys_of(item), (Keys{"x", "own"}));
  EXPECT_FALSE(item.pairs()[0].key().source_range().has_value());
  const Node& merged = item.pairs()[0].value();
  EXPECT_FALSE(merged.source_range().has_value());
  EXPECT_FALSE(merged.pairs()[0].key().source_range().has_value());
  EXPECT_FALSE(merged.pairs()[0].value().source_range().has_value());
  EXPECT_EQ(item.pairs()[1].key().source_range(), (SourceRange{30, 33}));
  EXPECT_EQ(item.pairs()[1].value().source_range(), (SourceRange{35, 36}));
  EXPECT_EQ(item.source_range(), (SourceRange{23, 37}));

  // Changing the copy's nested value must leave base's nested value "1" intact, so the copy is
  // deep.
  item.pairs()[0].value().pairs()[0].value() = s("changed");
  EXPECT_EQ(value_at(value_at(value_at(root, "base"), "x"), "n"), s("1"));
}

// The merging mapping sits under 5000 nested sequences and must still be resolved.
TEST(ResolveMerges, DeepTreesNeedNoNativeRecursion) {
  Node root = m({{s("base"), anchored(m({{s("x"), s("1")}}), "b")}});
  Node chain = m({{merge_key(), Node::alias("b")}});
  for (int i = 0; i < 5000; ++i) {
    Node outer = Node::sequence();
    // Moving chain into the new level avoids copying the whole chain on every step.
    outer.items().push_back(std::move(chain));
    chain = std::move(outer);
  }
  root.pairs().insert(s("deep"), std::move(chain));
  resolve_merges(root);
  // Walks down first items until it reaches the non-sequence, the merging mapping.
  const Node* node = &value_at(root, "deep");
  while (node->is_sequence()) node = &node->items()[0];
  EXPECT_EQ(keys_of(*node), (Keys{"x"}));
}

TEST(ResolveMerges, DeepSourcesAreCopiedWithoutNativeRecursion) {
  // 100000 nested sequences, each ranged, become the merged value of d so that every copied level
  // can be checked for a dropped range.
  constexpr int kDepth = 100000;
  Node deep = ranged(s("leaf"), 0, 4);
  for (int i = 0; i < kDepth; ++i) {
    Node outer = ranged(Node::sequence(), 0, 4);
    outer.items().push_back(std::move(deep));
    deep = std::move(outer);
  }
  // Built by moves: the helpers above copy their arguments.
  Node base = Node::mapping(true);
  base.pairs().insert(s("d"), std::move(deep));
  Node root = m({{s("item"), m({{merge_key(), Node::alias("b")}})}});
  // Inserted at position 0 so that the anchor comes before the alias in document order, which the
  // alias needs in order to resolve.
  root.pairs().insert_at(0, s("base"), anchored(std::move(base), "b"));
  ASSERT_TRUE(resolve_merges(root));
  const Node* node = &value_at(value_at(root, "item"), "d");
  int depth = 0;
  // Counts the copied levels; each must have lost its range and the count must match kDepth
  // exactly.
  while (node->is_sequence()) {
    EXPECT_FALSE(node->source_range().has_value());
    node = &node->items()[0];
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(node->value().view(), "leaf");
  EXPECT_FALSE(node->source_range().has_value());
}

TEST(ResolveMerges, StopsWhenWorkWouldExceedTheBudget) {
  // One anchored mapping of 3 entries merged into 4 mappings: each merge visits 3 keys and copies 3 values.
  Node root = seq({anchored(m({{s("a"), s("1")}, {s("b"), s("2")}, {s("c"), s("3")}}), "x")});
  for (int i = 0; i < 4; ++i) root.items().push_back(m({{merge_key(), Node::alias("x")}}));
  const Node original = root;
  Node enough = original;
  // 4 merges of 6 units each need 24: exactly 24 succeeds with all keys merged, while 23 makes the
  // call return false.
  EXPECT_TRUE(resolve_merges(enough, 4 * 6));
  EXPECT_EQ(keys_of(enough.items()[4]), (Keys{"a", "b", "c"}));
  Node short_by_one = original;
  EXPECT_FALSE(resolve_merges(short_by_one, 4 * 6 - 1));
}

TEST(ResolveMerges, ARepeatedSourceCountsOnce) {
  // <<: [*x, *x, ... 1000 times]: one visit of x's 3 keys, not 1000.
  Node root = seq({anchored(m({{s("a"), s("1")}, {s("b"), s("2")}, {s("c"), s("3")}}), "x")});
  Node list = Node::sequence();
  for (int i = 0; i < 1000; ++i) list.items().push_back(Node::alias("x"));
  root.items().push_back(m({{merge_key(), list}}));
  // A budget of 6, the 3 key visits plus 3 copies of x alone, suffices, so repeated aliases to one
  // source cost nothing more.
  EXPECT_TRUE(resolve_merges(root, 6));
  EXPECT_EQ(keys_of(root.items()[1]), (Keys{"a", "b", "c"}));
}

TEST(ResolveMerges, KeysAlreadyPresentStillCountAsWork) {
  // Every source key is overridden: nothing is copied, but each one is looked at.
  Node root = seq({anchored(m({{s("a"), s("1")}, {s("b"), s("2")}}), "x")});
  for (int i = 0; i < 3; ++i) root.items().push_back(m({{merge_key(), Node::alias("x")}, {s("a"), s("0")}, {s("b"), s("0")}}));
  Node enough = root;
  // 3 mappings each look at 2 source keys and copy none, so the cost is 6 and 5 falls short.
  EXPECT_TRUE(resolve_merges(enough, 3 * 2));
  Node short_by_one = root;
  EXPECT_FALSE(resolve_merges(short_by_one, 3 * 2 - 1));
}

TEST(CountNodes, CountsKeysValuesAndItemsUpToALimit) {
  const Node tree = m({{s("a"), seq({s("1"), s("2")})}, {s("b"), m({{s("c"), s("3")}})}});
  // Root, keys a and b, the sequence with its 2 items, the inner mapping, key c and value 3 make
  // 9; with a limit of 4 the count stops at 5, one past it, and an alias counts as 1.
  EXPECT_EQ(count_nodes(tree), 9u);
  EXPECT_EQ(count_nodes(tree, 4), 5u);
  EXPECT_EQ(count_nodes(Node::alias("x")), 1u);
}

TEST(IsMergeKey, OnlyAPlainBareKey) {
  EXPECT_TRUE(is_merge_key(s("<<")));
  // A source range does not stop a scalar from being a merge key; quoting, an anchor, a single `<`
  // or an alias named "<<" does.
  EXPECT_TRUE(is_merge_key(ranged(s("<<"), 3, 5)));
  EXPECT_FALSE(is_merge_key(s("<<", ScalarStyle::DoubleQuoted)));
  EXPECT_FALSE(is_merge_key(anchored(s("<<"), "a")));
  EXPECT_FALSE(is_merge_key(s("<")));
  EXPECT_FALSE(is_merge_key(Node::alias("<<")));
}

}  // namespace
}  // namespace velmo::load
