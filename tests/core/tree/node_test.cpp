/*
 * Tests Node, the tree value holding a null, scalar, alias, sequence or mapping plus optional
 * metadata: a comment, anchor, tag and source range. Equality and node_hash agree with each other.
 * Mappings compare as sets of entries and sequences in order, and style, the flow flag and each
 * metadata field except the source range count. Deep copies share text storage but not structure.
 * Copying, comparing, hashing, rendering, freeing and depth checks are checked on chains a hundred
 * thousand levels deep.
 */
#include "tree/node.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo {
namespace {

// A plain-style scalar, the baseline each equality case below is compared against.
Node plain(std::string_view text) { return Node::scalar(SharedText::copy_of(text)); }

// Keys and values are plain scalars inserted in the given order; flow picks the flow form, which
// equality tells apart from block even when the collection is empty.
Node mapping_of(std::vector<std::pair<std::string, std::string>> entries, bool flow = false) {
  Node node = Node::mapping(flow);
  for (auto& [key, value] : entries) node.pairs().insert(plain(key), plain(value));
  return node;
}

Node sequence_of(std::vector<std::string> items, bool flow = false) {
  Node node = Node::sequence(flow);
  for (auto& item : items) node.items().push_back(plain(item));
  return node;
}

// Aliases report a null meta(), so this helper must not be given an alias.
Node with_comment(Node node, std::string_view text, bool standalone) {
  node.meta()->set_comment(Comment{SharedText::copy_of(text), standalone});
  return node;
}

TEST(NodeEquality, MappingsIgnoreEntryOrderSequencesDoNot) {
  const Node ab = mapping_of({{"a", "1"}, {"b", "2"}});
  const Node ba = mapping_of({{"b", "2"}, {"a", "1"}});
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(node_hash(ab), node_hash(ba));
  EXPECT_FALSE(sequence_of({"1", "2"}) == sequence_of({"2", "1"}));
  EXPECT_FALSE(mapping_of({{"a", "1"}, {"b", "2"}}) == mapping_of({{"a", "1"}, {"b", "3"}}));
  EXPECT_FALSE(mapping_of({{"a", "1"}}) == mapping_of({{"a", "1"}, {"b", "2"}}));
}

TEST(NodeEquality, LargeMappingsIgnoreEntryOrder) {
  Node forward = Node::mapping();
  Node backward = Node::mapping();
  // The mappings are inserted in opposite orders; at 100 entries they are larger than the 80-entry
  // mapping the indexed-copy test below calls large enough to be indexed.
  for (int i = 0; i < 100; ++i) forward.pairs().insert(plain(std::to_string(i)), plain("v"));
  for (int i = 99; i >= 0; --i) backward.pairs().insert(plain(std::to_string(i)), plain("v"));
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(node_hash(forward), node_hash(backward));
  *backward.pairs().find(plain("50")) = plain("w");
  EXPECT_FALSE(forward == backward);
}

TEST(NodeEquality, EachCoveredFieldMakesADifference) {
  const Node base = plain("a");
  struct Case {
    const char* name;
    Node other;
  };
  Node anchored = plain("a");
  anchored.meta()->set_anchor("x");
  Node tagged = plain("a");
  tagged.meta()->set_tag(Tag{"!!", "str"});
  Node other_tag = plain("a");
  other_tag.meta()->set_tag(Tag{"!", "str"});
  // Each case differs from base in one respect only, and equality must notice every one.
  const Case cases[] = {
      {"style", Node::scalar(SharedText::copy_of("a"), ScalarStyle::SingleQuoted)},
      {"chomping", Node::scalar(SharedText::copy_of("a"), ScalarStyle::Plain, Chomping::Keep)},
      {"text", plain("b")},
      {"comment", with_comment(plain("a"), "c", false)},
      {"anchor", anchored},
      {"tag", tagged},
      {"null", Node::null()},
      {"alias", Node::alias("a")},
  };
  for (const Case& c : cases) EXPECT_FALSE(base == c.other) << c.name;
  EXPECT_FALSE(tagged == other_tag);
  EXPECT_FALSE(with_comment(plain("a"), "c", false) == with_comment(plain("a"), "c", true));
  EXPECT_FALSE(sequence_of({}, true) == sequence_of({}, false));
  EXPECT_FALSE(mapping_of({}, true) == mapping_of({}, false));
  EXPECT_EQ(Node::alias("x"), Node::alias("x"));
  EXPECT_FALSE(Node::alias("x") == Node::alias("y"));
}

TEST(NodeEquality, SourceRangeIsIgnored) {
  Node first = plain("a");
  // A node with no range equals one with a range, so source ranges play no part in equality or
  // hashing.
  first.meta()->set_source_range(SourceRange{0, 1});
  Node second = plain("a");
  second.meta()->set_source_range(SourceRange{10, 11});
  Node third = plain("a");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, third);
  EXPECT_EQ(node_hash(first), node_hash(second));
  EXPECT_EQ(node_hash(first), node_hash(third));
}

TEST(NodeHash, DistinguishesScalarsThatDifferOnlyInStyleOrTextSplit) {
  EXPECT_NE(node_hash(plain("a")), node_hash(Node::scalar(SharedText::copy_of("a"), ScalarStyle::DoubleQuoted)));
  // The text is delimited, so ("ab", "c") and ("a", "bc") as items differ.
  EXPECT_NE(node_hash(sequence_of({"ab", "c"})), node_hash(sequence_of({"a", "bc"})));
  // A null and an empty plain scalar hash differently, so the kind is part of the hash.
  EXPECT_NE(node_hash(Node::null()), node_hash(plain("")));
}

TEST(NodeMetaAccess, AliasReportsNoMetadata) {
  Node alias = Node::alias("x");
  // Every metadata accessor on an alias reports absence instead of failing.
  EXPECT_EQ(alias.meta(), nullptr);
  EXPECT_EQ(alias.comment(), nullptr);
  EXPECT_EQ(alias.anchor(), nullptr);
  EXPECT_EQ(alias.tag(), nullptr);
  EXPECT_FALSE(alias.source_range().has_value());
  EXPECT_EQ(alias.alias_name(), "x");
}

TEST(NodeMetaAccess, FieldsAreAbsentUntilSetAndCanBeCleared) {
  Node node = plain("v");
  NodeMeta& meta = *node.meta();
  EXPECT_TRUE(meta.has_no_metadata());
  EXPECT_FALSE(meta.source_range().has_value());
  meta.set_anchor("a");
  meta.set_source_range(SourceRange{3, 7});
  EXPECT_EQ(*node.anchor(), "a");
  EXPECT_EQ(node.source_range(), (SourceRange{3, 7}));
  // The source range is still set, yet has_no_metadata becomes true once the anchor is cleared, so
  // the range does not count there, as it does not in equality.
  meta.set_anchor(std::nullopt);
  EXPECT_TRUE(meta.has_no_metadata());
  EXPECT_EQ(node, plain("v"));
}

TEST(TagText, FollowsTheHandle) {
  struct Case {
    Tag tag;
    const char* text;
  };
  // A non-empty handle is put before the suffix. An empty handle gives the verbatim !<...> form,
  // except that a lone "!" suffix stays "!".
  const Case cases[] = {
      {{"!!", "str"}, "!!str"},      {{"!", ""}, "!"},
      {{"!", "point"}, "!point"},    {{"", "!"}, "!"},
      {{"", "tag:x"}, "!<tag:x>"},   {{"", ""}, "!<>"},
      {{"!e!", "foo"}, "!e!foo"},    {{"tag:example.com,2000:", "x"}, "tag:example.com,2000:x"},
  };
  for (const Case& c : cases) EXPECT_EQ(tag_text(c.tag), c.text) << c.tag.handle << " " << c.tag.suffix;
}

TEST(DeepCopy, SharesTextsButNotStructure) {
  Node original = Node::mapping();
  original.pairs().insert(plain("list"), sequence_of({"x", "y"}));
  Node value = plain("scalar");
  value.meta()->set_comment(Comment{SharedText::copy_of("note"), true});
  original.pairs().insert(plain("key"), std::move(value));

  Node copy = original.deep_copy();
  ASSERT_EQ(copy, original);
  // pairs() keeps insertion order, so index 1 is the "key" entry.
  const Node& original_value = original.pairs()[1].value();
  const Node& copied_value = copy.pairs()[1].value();
  // shares_storage_with checks for the same text buffer, not just equal text.
  EXPECT_TRUE(copied_value.value().shares_storage_with(original_value.value()));
  EXPECT_TRUE(copied_value.comment()->text.shares_storage_with(original_value.comment()->text));

  // Growing and shrinking the copy must leave the original's list, entry count and value
  // untouched.
  copy.pairs()[0].value().items().push_back(plain("z"));
  copy.pairs().erase(1);
  EXPECT_EQ(original.pairs().size(), 2u);
  EXPECT_EQ(original.pairs()[0].value().items().size(), 2u);
  EXPECT_EQ(original.pairs()[1].value().value(), "scalar");
}

TEST(NodeMove, AssigningAChildToItsParentKeepsTheChild) {
  Node node = Node::sequence();
  node.items().push_back(sequence_of({"a", "b"}));
  // Moving a child into its own parent: the child must be taken out before the old parent value
  // that owns it is freed.
  node = std::move(node.items()[0]);
  ASSERT_TRUE(node.is_sequence());
  EXPECT_EQ(node, sequence_of({"a", "b"}));

  Node copy_target = mapping_of({{"k", "v"}});
  copy_target = copy_target.pairs()[0].value();
  EXPECT_EQ(copy_target, plain("v"));
}

TEST(NodeAccess, WrongKindReadsAreEmpty) {
  const Node scalar = plain("s");
  // Reading the wrong kind gives empty views and size 0 instead of failing; size counts items or
  // entries.
  EXPECT_TRUE(scalar.items().empty());
  EXPECT_TRUE(scalar.pairs().empty());
  EXPECT_EQ(scalar.size(), 0u);
  const Node seq = sequence_of({"a"});
  EXPECT_TRUE(seq.value().empty());
  EXPECT_EQ(seq.size(), 1u);
}

// A chain `levels` deep: sequences holding a sibling and the next level, and mappings nesting through keys on
// even levels and through values on odd ones, with `leaf` at the bottom of both.
Node deep_chain(int levels, std::string_view leaf) {
  // Each round wraps both chains one level deeper, so after `levels` rounds each chain has levels
  // + 1 nodes down its spine, the leaf included.
  Node sequences = plain(leaf);
  Node mappings = plain(leaf);
  for (int i = 0; i < levels; ++i) {
    Node outer = Node::sequence();
    outer.items().push_back(plain("sibling"));
    outer.items().push_back(std::move(sequences));
    sequences = std::move(outer);
    Node entry = Node::mapping();
    // Alternating between nesting in keys and in values makes equality, hashing and copying walk
    // both the key path and the value path of mappings.
    if (i % 2 == 0) {
      entry.pairs().insert(std::move(mappings), plain("v"));
    } else {
      entry.pairs().insert(plain("k"), std::move(mappings));
    }
    mappings = std::move(entry);
  }
  Node both = Node::sequence();
  both.items().push_back(std::move(sequences));
  both.items().push_back(std::move(mappings));
  return both;
}

// Builders may allow very deep nesting; freeing such a tree must not use native stack per level.
TEST(NodeLifetime, FreeingVeryDeepTreesDoesNotRecurse) {
  Node container = deep_chain(200000, "leaf");
  // Reassigning frees both 200,000-level chains; a destructor recursing once per level would
  // overflow the native stack here.
  container = Node::null();  // frees both chains
  EXPECT_TRUE(container.is_null());
}

// Copying, comparing, hashing and rendering walk the whole tree: none of them may take native stack per level.
TEST(NodeDeepTrees, CopyCompareHashAndRenderAtAnyDepth) {
  constexpr int kLevels = 100000;
  const Node original = deep_chain(kLevels, "leaf");
  const Node copy = original.deep_copy();
  EXPECT_EQ(copy, original);
  EXPECT_EQ(node_hash(copy), node_hash(original));
  const Node other = deep_chain(kLevels, "other leaf");
  EXPECT_FALSE(other == original);
  EXPECT_NE(node_hash(other), node_hash(original));

  // The rendering must reach every level: it holds kLevels + 1 "Sequence {" openings, the outer
  // one included, and starts with the outer sequence, the first chain's top and its "sibling"
  // item.
  const std::string text = debug_string(original);
  std::size_t sequences = 0;
  for (std::size_t at = text.find("Sequence {"); at != std::string::npos; at = text.find("Sequence {", at + 1)) {
    ++sequences;
  }
  EXPECT_EQ(sequences, kLevels + 1u);
  EXPECT_EQ(text.rfind("Sequence { items: [Sequence { items: [Scalar { value: \"sibling\"", 0), 0u);
}

// Mappings whose keys are deep collections: entries pair up by key whatever their order, and a difference at
// the bottom of one key tells the mappings apart.
TEST(NodeDeepTrees, MappingsWithDeepCollectionKeys) {
  constexpr int kLevels = 100000;
  Node ab = Node::mapping();
  ab.pairs().insert(deep_chain(kLevels, "a"), plain("1"));
  ab.pairs().insert(deep_chain(kLevels, "b"), plain("2"));
  Node ba = Node::mapping();
  ba.pairs().insert(deep_chain(kLevels, "b"), plain("2"));
  ba.pairs().insert(deep_chain(kLevels, "a"), plain("1"));
  // The keys are whole deep chains, so pairing entries and the contains lookups must compare keys
  // at that depth too.
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(node_hash(ab), node_hash(ba));
  EXPECT_TRUE(ab.pairs().contains(deep_chain(kLevels, "b")));
  EXPECT_FALSE(ab.pairs().contains(deep_chain(kLevels, "c")));

  Node ac = Node::mapping();
  ac.pairs().insert(deep_chain(kLevels, "a"), plain("1"));
  ac.pairs().insert(deep_chain(kLevels, "c"), plain("2"));
  EXPECT_FALSE(ab == ac);
  Node swapped = Node::mapping();
  swapped.pairs().insert(deep_chain(kLevels, "a"), plain("2"));
  swapped.pairs().insert(deep_chain(kLevels, "b"), plain("1"));
  // The keys are the same but the values are swapped between them, so entries must pair by key,
  // not only match as collections of keys and of values.
  EXPECT_FALSE(ab == swapped);
}

// A copy of a mapping large enough to be indexed finds its keys, collection keys included.
TEST(DeepCopy, IndexedMappingsFindTheirKeys) {
  Node original = Node::mapping();
  for (int i = 0; i < 40; ++i) {
    // 80 entries, half with sequence keys, so lookups in the copy must find collection keys as
    // well as scalar ones.
    original.pairs().insert(sequence_of({"k", std::to_string(i)}), sequence_of({std::to_string(i)}));
    original.pairs().insert(plain("s" + std::to_string(i)), plain(std::to_string(i)));
  }
  const Node copy = original.deep_copy();
  ASSERT_EQ(copy, original);
  for (int i = 0; i < 40; ++i) {
    const Node* found = copy.pairs().find(sequence_of({"k", std::to_string(i)}));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, sequence_of({std::to_string(i)}));
    ASSERT_NE(copy.pairs().find(plain("s" + std::to_string(i))), nullptr);
  }
  // i runs from 0 to 39, so "s40" was never inserted.
  EXPECT_EQ(copy.pairs().find(plain("s40")), nullptr);
}

// Levels count nodes from the root down, a lone scalar being one level; keys count as deep as their values.
TEST(NodeNesting, CountsLevelsOfNodes) {
  // A lone scalar is one level, so it exceeds 0 but not 1; an empty sequence is also one level.
  EXPECT_FALSE(nesting_exceeds(plain("a"), 1));
  EXPECT_TRUE(nesting_exceeds(plain("a"), 0));
  EXPECT_FALSE(nesting_exceeds(Node::sequence(), 1));
  const Node two = sequence_of({"a"});
  EXPECT_TRUE(nesting_exceeds(two, 1));
  EXPECT_FALSE(nesting_exceeds(two, 2));
  Node keyed = Node::mapping();
  keyed.pairs().insert(sequence_of({"k"}), plain("v"));  // the key's item is on level 3
  EXPECT_TRUE(nesting_exceeds(keyed, 2));
  EXPECT_FALSE(nesting_exceeds(keyed, 3));
  const Node deep = deep_chain(100000, "leaf");  // 100,002 levels down its sequences
  EXPECT_FALSE(nesting_exceeds(deep, 100002));
  // The limit is inclusive: a depth equal to it does not exceed it.
  EXPECT_TRUE(nesting_exceeds(deep, 100001));
}

// Pins Node's size at 40 bytes, so any change to its layout fails here.
TEST(NodeLayout, FixedCompactSize) { EXPECT_EQ(sizeof(Node), 40u); }

}  // namespace
}  // namespace velmo
