/*
 * Tests same_loaded_key, which decides whether two key nodes load to the same value, and
 * is_null_like_key, along with Pairs lookups that use the former. Scalars compare by text whatever
 * their style, a comment or a !!str, !!int or non-specific tag; aliases compare by name; sequences
 * compare in order and mappings in any order, with flow style ignored. Every case runs in both
 * orders, and equal keys must also share Pairs::key_hash, since lookups pass that hash alongside
 * the predicate.
 */
#include "load/key_identity.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "tree/pairs.hpp"

namespace velmo::load {
namespace {

// Scalar helper with plain style by default, so most cases name only the text.
Node s(std::string_view text, ScalarStyle style = ScalarStyle::Plain) {
  return Node::scalar(SharedText::copy_of(text), style);
}

Node with_tag(Node node, std::string handle, std::string suffix) {
  node.meta()->set_tag(Tag{std::move(handle), std::move(suffix)});
  return node;
}

Node with_comment(Node node) {
  node.meta()->set_comment(Comment{SharedText::copy_of("note"), true});
  return node;
}

// Collections default to flow style so that cases can pass false to check that style is ignored.
Node m(std::initializer_list<std::pair<Node, Node>> entries, bool flow = true) {
  Node node = Node::mapping(flow);
  for (const auto& [key, value] : entries) node.pairs().insert(key, value);
  return node;
}

Node seq(std::initializer_list<Node> items, bool flow = true) {
  Node node = Node::sequence(flow);
  for (const Node& item : items) node.items().push_back(item);
  return node;
}

// Each case names itself so a failing comparison can say which one failed.
struct Case {
  const char* name;
  Node a;
  Node b;
  bool same;
};

TEST(SameLoadedKey, DecidesByTheLoadedValue) {
  const Case cases[] = {
      {"SameTextAndStyle", s("a"), s("a"), true},
      {"DifferentText", s("a"), s("b"), false},
      {"PlainTextAndQuoted", s("a"), s("a", ScalarStyle::SingleQuoted), true},
      {"TwoQuotedStyles", s("1", ScalarStyle::SingleQuoted), s("1", ScalarStyle::DoubleQuoted), true},
      {"BlockAndQuoted", s("x", ScalarStyle::Literal), s("x", ScalarStyle::DoubleQuoted), true},
      // Keys are never resolved: plain numbers and booleans load as their text.
      {"PlainNumberAndQuoted", s("1"), s("1", ScalarStyle::SingleQuoted), true},
      {"PlainBoolAndQuoted", s("true"), s("true", ScalarStyle::DoubleQuoted), true},
      {"CommentIgnored", with_comment(s("a")), s("a"), true},
      {"TagStrIsText", with_tag(s("1"), "!!", "str"), s("1", ScalarStyle::SingleQuoted), true},
      {"NonSpecificTagIsText", with_tag(s("1"), "!", ""), s("1", ScalarStyle::SingleQuoted), true},
      {"TagIntIsAPlainNumber", with_tag(s("1"), "!!", "int"), s("1"), true},
      {"NullNodes", Node::null(), Node::null(), true},
      {"AliasesByName", Node::alias("x"), Node::alias("x"), true},
      {"AliasesOfOtherNames", Node::alias("x"), Node::alias("y"), false},
      {"ScalarAndAlias", s("x"), Node::alias("x"), false},
      {"SequencesIgnoreStyleAndFlow", seq({s("a"), s("1")}), seq({s("a", ScalarStyle::DoubleQuoted), s("1")}, false),
       true},
      {"SequencesInOrder", seq({s("a"), s("b")}), seq({s("b"), s("a")}), false},
      {"SequenceItemsByText", seq({s("1")}), seq({s("1", ScalarStyle::SingleQuoted)}), true},
      {"MappingsInAnyOrder", m({{s("a"), s("1")}, {s("b"), seq({s("x")})}}),
       m({{s("b", ScalarStyle::SingleQuoted), seq({s("x")}, false)}, {s("a"), s("1")}}, false), true},
      {"MappingsWithOtherValues", m({{s("a"), s("1")}}), m({{s("a"), s("2")}}), false},
      {"MappingsOfOtherSizes", m({{s("a"), s("1")}}), m({{s("a"), s("1")}, {s("b"), s("1")}}), false},
      {"MappingAndSequence", m({}), seq({}), false},
      {"EmptyCollections", m({}), m({}, false), true},
  };
  // Both argument orders are tried, so the comparison must be symmetric.
  for (const Case& c : cases) {
    EXPECT_EQ(same_loaded_key(c.a, c.b), c.same) << c.name;
    EXPECT_EQ(same_loaded_key(c.b, c.a), c.same) << c.name << " (swapped)";
    // Only keys that compare equal must share a hash; unequal keys may still collide.
    if (c.same) {
      EXPECT_EQ(Pairs::key_hash(c.a), Pairs::key_hash(c.b)) << c.name;
    }
  }
}

TEST(SameLoadedKey, NullLikeKeys) {
  // Empty text, "~" and "null" in any letter case count as null-like, and the quoted case shows
  // style is not considered here.
  for (const char* text : {"", "~", "null", "NULL", "nUlL"}) EXPECT_TRUE(is_null_like_key(s(text))) << text;
  EXPECT_TRUE(is_null_like_key(s("null", ScalarStyle::SingleQuoted)));
  EXPECT_TRUE(is_null_like_key(Node::null()));
  for (const char* text : {"nul", "nulls", "none", "0"}) EXPECT_FALSE(is_null_like_key(s(text))) << text;
  // An alias is not null-like even when its name reads "null".
  EXPECT_FALSE(is_null_like_key(Node::alias("null")));
}

TEST(SameLoadedKey, DeepKeysNeedNoNativeRecursion) {
  // Two hundred thousand levels of nesting are built, deep enough that recursing once per level
  // could exhaust the stack.
  constexpr int kDepth = 200000;
  Node a = s("x");
  Node b = s("x", ScalarStyle::DoubleQuoted);
  for (int i = 0; i < kDepth; ++i) {
    Node outer_a = Node::sequence(true);
    // Moving the inner node into its new parent keeps each level a single node instead of copying
    // the whole chain built so far.
    outer_a.items().push_back(std::move(a));
    a = std::move(outer_a);
    Node outer_b = Node::sequence(false);
    outer_b.items().push_back(std::move(b));
    b = std::move(outer_b);
  }
  EXPECT_EQ(Pairs::key_hash(a), Pairs::key_hash(b));
  EXPECT_TRUE(same_loaded_key(a, b));
}

TEST(PairsFindIndexIf, FindsKeysThatLoadAlikeInIndexedMappings) {
  // Two sizes, a short mapping and a longer one, so the lookup is checked on both.
  for (const int size : {3, 40}) {
    Pairs pairs;
    for (int i = 0; i < size; ++i) pairs.insert(s("k" + std::to_string(i)), s("v"));
    pairs.insert(with_comment(s("a")), s("v"));
    const Node quoted = s("a", ScalarStyle::SingleQuoted);
    // Keys k0 to k(size-1) come first, so "a" sits at index size; with size 3 that is index 3.
    const auto found = pairs.find_index_if(quoted, Pairs::key_hash(quoted), same_loaded_key);
    ASSERT_TRUE(found.has_value()) << size;
    EXPECT_EQ(*found, static_cast<std::size_t>(size));
    EXPECT_FALSE(pairs.find_index(quoted).has_value());  // node equality still tells them apart
    const Node other = s("b");
    // A key absent from the mapping gives nullopt, not a near match.
    EXPECT_FALSE(pairs.find_index_if(other, Pairs::key_hash(other), same_loaded_key).has_value());
  }
}

}  // namespace
}  // namespace velmo::load
