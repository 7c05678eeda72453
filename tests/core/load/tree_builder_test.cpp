/*
 * Tests TreeBuilder, which takes parser events one at a time through `feed` or its call operator
 * and assembles Node trees, and also convert_tag. Events come from the hand_events helpers.
 * build_documents returns the root of every document, while a builder with default options keeps
 * only the last root, for take_root. The tests check nesting, duplicate key reports (the first
 * duplicate's key text and offset, with null-like keys exempt), the depth limit, byte ranges,
 * sharing of the source buffer, chomping, anchors, tags, aliases, merge key detection, and that a
 * builder leaves no state behind for the next.
 */
#include "load/tree_builder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hand_events.hpp"
#include "load/convert_tag.hpp"
#include "tree/pairs.hpp"

namespace velmo::load {
namespace {

using namespace velmo::load::testing;

// A plain scalar with a copied text and no range, for comparing against built nodes that were
// given no marks.
Node plain(std::string_view text) { return Node::scalar(SharedText::copy_of(text)); }

// In a mapping, scalars alternate between key and value; the sequence events after key a become
// its value, so b then starts the next entry.
TEST(TreeBuilder, AttachesScalarsToSequencesMappingsAndTheRoot) {
  const std::vector<Node> documents = build_documents({
      mapping_start(),
      scalar("a"),
      sequence_start(),
      scalar("1"),
      scalar("2"),
      sequence_end(),
      scalar("b"),
      scalar("c"),
      mapping_end(),
      document_end(),
  });
  // One document_end yields one document.
  ASSERT_EQ(documents.size(), 1u);
  const Node& root = documents[0];
  ASSERT_TRUE(root.is_mapping());
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root.pairs()[0].key(), plain("a"));
  const Node& items = root.pairs()[0].value();
  ASSERT_TRUE(items.is_sequence());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items.items()[0], plain("1"));
  EXPECT_EQ(items.items()[1], plain("2"));
  EXPECT_EQ(root.pairs()[1].key(), plain("b"));
  EXPECT_EQ(root.pairs()[1].value(), plain("c"));
}

TEST(TreeBuilder, NestedSequencesKeepTheirOwnItems) {
  // [[1, [2]], 3]: items of inner sequences must not leak into the outer one.
  const std::vector<Node> documents = build_documents({
      sequence_start(),
      sequence_start(),
      scalar("1"),
      sequence_start(),
      scalar("2"),
      sequence_end(),
      sequence_end(),
      scalar("3"),
      sequence_end(),
      document_end(),
  });
  ASSERT_EQ(documents.size(), 1u);
  const Node& outer = documents[0];
  ASSERT_EQ(outer.size(), 2u);
  ASSERT_EQ(outer.items()[0].size(), 2u);
  EXPECT_EQ(outer.items()[0].items()[0], plain("1"));
  ASSERT_EQ(outer.items()[0].items()[1].size(), 1u);
  EXPECT_EQ(outer.items()[0].items()[1].items()[0], plain("2"));
  EXPECT_EQ(outer.items()[1], plain("3"));
}

// The same events run twice: with default options the builder keeps no documents, and take_root
// gives only the last root "b"; build_documents returns both roots in order.
TEST(TreeBuilder, KeepsTheLastRootOrEveryDocument) {
  const std::vector<Event> events = {scalar("a"), document_end(), scalar("b"), document_end()};
  TreeBuilder last(SharedText(), BuildOptions{});
  feed(last, events);
  EXPECT_TRUE(last.take_documents().empty());
  const auto root = last.take_root();
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(*root, plain("b"));

  const std::vector<Node> documents = build_documents(events);
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0], plain("a"));
  EXPECT_EQ(documents[1], plain("b"));
}

// One mapping's entries for the duplicate suite; expected_error is the key text of the first
// reported duplicate or nullopt, and expected_entries is the entry count left in the tree.
struct DuplicateCase {
  const char* name;
  std::vector<Event> keys_and_values;  // between the mapping's start and end
  bool allow_duplicates;
  std::optional<std::string> expected_error;
  std::size_t expected_entries;
};

class TreeBuilderDuplicates : public ::testing::TestWithParam<DuplicateCase> {};

// Wraps the case's entries in one mapping and one document, with documents collected so the entry
// count can be read back.
TEST_P(TreeBuilderDuplicates, RecordsTheFirstDuplicateAndGoesOn) {
  const DuplicateCase& c = GetParam();
  std::vector<Event> events = {mapping_start()};
  events.insert(events.end(), c.keys_and_values.begin(), c.keys_and_values.end());
  events.push_back(mapping_end());
  events.push_back(document_end());
  BuildOptions options;
  options.allow_duplicate_keys = c.allow_duplicates;
  options.collect_documents = true;
  TreeBuilder builder(SharedText(), options);
  feed(builder, events);
  EXPECT_EQ(builder.duplicate() ? std::optional<std::string>(builder.duplicate()->key) : std::nullopt,
            c.expected_error);
  const std::vector<Node> documents = builder.take_documents();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].size(), c.expected_entries);
}

// Shorthands for the event styles that make keys differ in the source but load alike.
const auto kSingle = events::ScalarStyle::SingleQuoted;
const auto kDouble = events::ScalarStyle::DoubleQuoted;

// A repeat leaves one entry and only the first duplicate key is named; allowing duplicates
// silences the report but not the collapse. Keys differing only in style are reported yet stay as
// two entries, because the tree joins only keys equal in style too. Null-like keys (~, null in any
// case, quoted Null, empty) are never reported, though exact repeats still collapse: null, NULL,
// NULL leaves 2 entries. "nul" is not null-like.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeBuilderDuplicates,
    ::testing::Values(
        DuplicateCase{"Repeated", {scalar("a"), scalar("1"), scalar("a"), scalar("2")}, false, "a", 1},
        DuplicateCase{"FirstOneNamed",
                      {scalar("a"), scalar("1"), scalar("b"), scalar("1"), scalar("a"), scalar("2"), scalar("b"),
                       scalar("2")},
                      false,
                      "a",
                      2},
        DuplicateCase{"Allowed", {scalar("a"), scalar("1"), scalar("a"), scalar("2")}, true, std::nullopt, 1},
        // One key once loaded, two keys in the tree.
        DuplicateCase{"StylesLoadAlike",
                      {scalar("a", 0, 0, kDouble), scalar("1"), scalar("a"), scalar("2")},
                      false,
                      "a",
                      2},
        DuplicateCase{"StylesLoadAlikeAllowed",
                      {scalar("a", 0, 0, kDouble), scalar("1"), scalar("a"), scalar("2")},
                      true,
                      std::nullopt,
                      2},
        // Keys are never resolved: a quoted and a plain 1 are both the key "1".
        DuplicateCase{"QuotedAndPlainNumber",
                      {scalar("1", 0, 0, kSingle), scalar("1"), scalar("1"), scalar("2")},
                      false,
                      "1",
                      2},
        DuplicateCase{"TildeIsNullLike", {scalar("~"), scalar("1"), scalar("~"), scalar("2")}, false, std::nullopt,
                      1},
        DuplicateCase{"NullInAnyCaseIsNullLike",
                      {scalar("null"), scalar("1"), scalar("NULL"), scalar("2"), scalar("NULL"), scalar("3")},
                      false,
                      std::nullopt,
                      2},
        DuplicateCase{"QuotedNullIsStillNullLike",
                      {scalar("Null", 0, 0, kSingle), scalar("1"), scalar("Null", 0, 0, kSingle), scalar("2")},
                      false,
                      std::nullopt,
                      1},
        DuplicateCase{"EmptyIsNullLike", {scalar(""), scalar("1"), scalar(""), scalar("2")}, false, std::nullopt, 1},
        DuplicateCase{"NullsLookAlikeIsNotNull",
                      {scalar("nul"), scalar("1"), scalar("nul"), scalar("2")},
                      false,
                      "nul",
                      1}),
    [](const ::testing::TestParamInfo<DuplicateCase>& info) { return std::string(info.param.name); });

// The later "a" reports offset 10, its start, while its value "3" replaces the first entry's value
// in place, ahead of b and under the first key with range 0.
TEST(TreeBuilder, DuplicateValueReplacesTheFirstEntryInPlace) {
  BuildOptions options;
  options.collect_documents = true;
  TreeBuilder builder(SharedText(), options);
  feed(builder, {mapping_start(), scalar("a", 0, 1), scalar("1"), scalar("b"), scalar("2"), scalar("a", 10, 11),
                 scalar("3"), mapping_end(), document_end()});
  ASSERT_TRUE(builder.duplicate().has_value());
  EXPECT_EQ(builder.duplicate()->key, "a");
  EXPECT_EQ(builder.duplicate()->offset, 10u);  // where the later key starts
  const std::vector<Node> documents = builder.take_documents();
  const Pairs& pairs = documents.at(0).pairs();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].key().source_range()->start, 0u);  // the first key stays
  EXPECT_EQ(pairs[0].value(), plain("3"));
  EXPECT_EQ(pairs[1].value(), plain("2"));
}

// A sequence key is reported at offset 9, where the later [x] starts, and is named by debug_string
// of that node.
TEST(TreeBuilder, ComplexDuplicateKeyIsNamedByItsRendering) {
  // {[x]: 1, [x]: 2}
  BuildOptions options;
  TreeBuilder builder(SharedText(), options);
  feed(builder, {mapping_start(0, true), sequence_start(1, true), scalar("x", 2, 3), sequence_end(3, 4),
                 scalar("1"), sequence_start(9, true), scalar("x", 10, 11), sequence_end(11, 12), scalar("2"),
                 mapping_end(14, 15), document_end()});
  ASSERT_TRUE(builder.duplicate().has_value());
  EXPECT_EQ(builder.duplicate()->offset, 9u);
  // Rebuilds the later key with the same ranges the events gave it, so its rendering can be
  // compared exactly.
  Node later = Node::sequence(true);
  later.items().push_back(plain("x"));
  later.items()[0].meta()->set_source_range(SourceRange{10, 11});
  later.meta()->set_source_range(SourceRange{9, 12});
  EXPECT_EQ(builder.duplicate()->key, debug_string(later));
}

// max_depth bounds how many collections may be open at once; exceeded says whether any event went
// past it.
struct DepthCase {
  const char* name;
  std::uint64_t max_depth;
  std::vector<Event> events;
  bool exceeded;
};

class TreeBuilderDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(TreeBuilderDepth, CountsOpenCollections) {
  const DepthCase& c = GetParam();
  BuildOptions options;
  options.max_depth = c.max_depth;
  TreeBuilder builder(SharedText(), options);
  feed(builder, c.events);
  EXPECT_EQ(builder.depth_exceeded(), c.exceeded);
}

// At 0 a scalar root passes but any collection exceeds; at 1 a flat mapping passes and one nested
// mapping exceeds; at 2 sibling sequences inside one sequence never open more than two at a time.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeBuilderDepth,
    ::testing::Values(
        DepthCase{"ScalarAtZero", 0, {scalar("a"), document_end()}, false},
        DepthCase{"CollectionAtZero", 0, {sequence_start(), sequence_end(), document_end()}, true},
        DepthCase{"FlatMappingAtOne", 1, {mapping_start(), scalar("a"), scalar("1"), mapping_end()}, false},
        DepthCase{"NestedMappingAtOne",
                  1,
                  {mapping_start(), scalar("a"), mapping_start(), scalar("b"), scalar("1"), mapping_end(),
                   mapping_end()},
                  true},
        DepthCase{"SiblingsDoNotAddUp",
                  2,
                  {sequence_start(), sequence_start(), sequence_end(), sequence_start(), sequence_end(),
                   sequence_end()},
                  false}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

// The sequence under a breaks the limit of 1, after which the repeated b is no longer reported.
TEST(TreeBuilder, StopsCheckingDuplicatesOnceTooDeep) {
  BuildOptions options;
  options.max_depth = 1;
  TreeBuilder builder(SharedText(), options);
  feed(builder, {mapping_start(), scalar("a"), sequence_start(), sequence_end(), scalar("b"), scalar("1"),
                 scalar("b"), scalar("2"), mapping_end(), document_end()});
  EXPECT_TRUE(builder.depth_exceeded());
  EXPECT_FALSE(builder.duplicate().has_value());
}

// Here b repeats before the sequence breaks the limit, so the duplicate is still reported.
TEST(TreeBuilder, DuplicateBeforeTheDepthLimitIsStillReported) {
  BuildOptions options;
  options.max_depth = 1;
  TreeBuilder builder(SharedText(), options);
  feed(builder, {mapping_start(), scalar("b"), scalar("1"), scalar("b"), scalar("2"), scalar("a"),
                 sequence_start(), sequence_end(), mapping_end(), document_end()});
  EXPECT_TRUE(builder.depth_exceeded());
  ASSERT_TRUE(builder.duplicate().has_value());
  EXPECT_EQ(builder.duplicate()->key, "b");
}

// Keys that differ only in what a load ignores are duplicates, in small (staged) and large (indexed) mappings.
TEST(TreeBuilder, KeysThatLoadAlikeInAnyMappingSize) {
  // 0, 3 and 20 earlier keys put the repeated key into mappings of different sizes, as the comment
  // above describes.
  for (const int before : {0, 3, 20}) {
    std::vector<Event> events = {mapping_start()};
    std::vector<std::string> names;
    for (int i = 0; i < before; ++i) names.push_back("k" + std::to_string(i));
    for (const std::string& name : names) {
      events.push_back(scalar(name));
      events.push_back(scalar("v"));
    }
    // Kept aside so the second "a" carries offset 100; it follows a comment event, and the third
    // "a" is double-quoted and tagged as str, so neither a comment nor a tag tells keys apart.
    Event commented_key = scalar("a", 100, 101);
    events.push_back(scalar("a"));
    events.push_back(scalar("1"));
    events.push_back(comment("note", false));
    events.push_back(commented_key);
    events.push_back(scalar("2"));
    events.push_back(tagged(scalar("a", 200, 201, kDouble), "tag:yaml.org,2002:", "str"));
    events.push_back(scalar("3"));
    events.push_back(mapping_end());
    events.push_back(document_end());
    BuildOptions options;
    options.collect_documents = true;
    TreeBuilder builder(SharedText(), options);
    feed(builder, events);
    ASSERT_TRUE(builder.duplicate().has_value()) << before;
    EXPECT_EQ(builder.duplicate()->key, "a");
    EXPECT_EQ(builder.duplicate()->offset, 100u) << before;  // the first of the two duplicates
    // All three stay in the tree, which tells them apart.
    EXPECT_EQ(builder.take_documents().at(0).size(), static_cast<std::size_t>(before) + 3);
  }
}

// An alias key stands for the node its anchor names at that point: `&a a: 1`, `*a : 2` repeats `a`, while after
// `&a b: 3` the alias `*a` stands for `b`.
TEST(TreeBuilder, AliasKeysStandForTheirAnchoredNodes) {
  // key is the expected duplicate key text or nullopt; an offset of 0 leaves the offset unchecked.
  struct Case {
    const char* name;
    std::vector<Event> entries;
    std::optional<std::string> key;
    std::size_t offset;
  };
  // A later redefinition does not change what an earlier alias stood for; anchors alone make no
  // duplicate; an alias standing for an anchored value k makes a later plain k a duplicate at 30;
  // a null-like anchored key is exempt.
  const Case cases[] = {
      {"RepeatsTheAnchoredKey",
       {anchored(scalar("a", 0, 1), 1, "a"), scalar("1"), alias(1, "a"), scalar("2")},
       "a",
       0},
      {"AfterARedefinition",
       {anchored(scalar("a", 0, 1), 1, "x"), scalar("1"), anchored(scalar("b", 10, 11), 2, "x"), scalar("2"),
        alias(2, "x"), scalar("3")},
       "b",
       0},
      {"RedefinedAfterward",
       {scalar("b", 0, 1), scalar("0"), anchored(scalar("a", 5, 6), 1, "x"), scalar("1"), alias(1, "x"),
        scalar("2"), anchored(scalar("c", 20, 21), 2, "x"), scalar("3")},
       "a",
       0},
      {"NoOtherKeyLoadsAlike",
       {anchored(scalar("a", 0, 1), 1, "x"), scalar("1"), anchored(scalar("b", 5, 6), 2, "x"), scalar("2"),
        scalar("c"), scalar("3")},
       std::nullopt,
       0},
      {"AnAnchoredValueRepeatingALaterKey",
       {scalar("v"), anchored(scalar("k", 3, 4), 1, "x"), alias(1, "x"), scalar("1"), scalar("k", 30, 31),
        scalar("2")},
       "k",
       30},
      {"NullLikeAnchoredKeysAreExempt",
       {anchored(scalar("~", 0, 1), 1, "n"), scalar("1"), alias(1, "n"), scalar("2")},
       std::nullopt,
       0},
  };
  for (const Case& c : cases) {
    std::vector<Event> events = {mapping_start()};
    events.insert(events.end(), c.entries.begin(), c.entries.end());
    events.push_back(mapping_end());
    events.push_back(document_end());
    TreeBuilder builder(SharedText(), BuildOptions{});
    feed(builder, events);
    if (!c.key) {
      EXPECT_FALSE(builder.duplicate().has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(builder.duplicate().has_value()) << c.name;
    EXPECT_EQ(builder.duplicate()->key, *c.key) << c.name;
    if (c.offset != 0) {
      EXPECT_EQ(builder.duplicate()->offset, c.offset) << c.name;
    }
  }
}

// Records a failure when the node has no range and returns {999, 999}, which then fails the
// caller's comparison too.
SourceRange range_of(const Node& node) {
  const auto range = node.source_range();
  EXPECT_TRUE(range.has_value());
  return range.value_or(SourceRange{999, 999});
}

TEST(TreeBuilder, RecordsByteRanges) {
  // "a: 1\nb: [x, y]\nc:\n  - z\n" with hand-placed marks.
  BuildOptions options;
  options.collect_documents = true;
  TreeBuilder builder(SharedText(), options);
  // The flow sequence ends at 14, its end event's end; the block sequence under c ends at 23, z's
  // end, not at its end event 24, and so does the root.
  feed(builder, {mapping_start(0), scalar("a", 0, 1), scalar("1", 3, 4), scalar("b", 5, 6),
                 sequence_start(8, true), scalar("x", 9, 10), scalar("y", 12, 13), sequence_end(13, 14),
                 scalar("c", 15, 16), sequence_start(20), scalar("z", 22, 23), sequence_end(24, 24),
                 mapping_end(24, 24), document_end()});
  const Node root = builder.take_documents().at(0);
  EXPECT_EQ(range_of(root), (SourceRange{0, 23}));  // block: the largest end among the entries
  EXPECT_EQ(range_of(root.pairs()[0].value()), (SourceRange{3, 4}));
  EXPECT_EQ(range_of(root.pairs()[1].value()), (SourceRange{8, 14}));  // flow: just past the bracket
  EXPECT_EQ(range_of(root.pairs()[2].value()), (SourceRange{20, 23}));
}

TEST(TreeBuilder, BlockCollectionWithoutRangedEntriesEndsAtItsEndEvent) {
  BuildOptions options;
  options.collect_documents = true;
  TreeBuilder builder(SharedText(), options);
  feed(builder, {scalar("v", 0, 1), document_end(), sequence_start(7), sequence_end(17, 17), document_end()});
  const std::vector<Node> documents = builder.take_documents();
  ASSERT_EQ(documents.size(), 2u);
  // With no ranged entries, the block sequence runs from its start 7 to its end event at 17.
  EXPECT_EQ(range_of(documents[1]), (SourceRange{7, 17}));
}

TEST(TreeBuilder, BlockCollectionEndsAfterItsLastAlias) {
  // "- *a\n- *a\n": the aliases carry no range of their own, but the lines an edit replaces must hold them.
  BuildOptions options;
  options.collect_documents = true;
  TreeBuilder builder(SharedText(), options);
  feed(builder, {scalar("v", 0, 1), document_end(), sequence_start(7), alias(1, "a", 9, 11),
                 alias(1, "a", 14, 16), sequence_end(17, 17), document_end()});
  const std::vector<Node> documents = builder.take_documents();
  ASSERT_EQ(documents.size(), 2u);
  // The range ends at 16, the last alias's end, while the alias node itself gets no range.
  EXPECT_EQ(range_of(documents[1]), (SourceRange{7, 16}));
  EXPECT_FALSE(documents[1].items()[0].source_range().has_value());
}

// A key whose text is a view into the source buffer must share its storage; a value from another
// string is held separately.
TEST(TreeBuilder, ScalarsStandingInTheSourceShareItsBuffer) {
  const SharedText source = SharedText::copy_of("key: value");
  const std::string elsewhere = "decoded";
  BuildOptions options;
  options.collect_documents = true;
  TreeBuilder builder(source, options);
  feed(builder, {mapping_start(0), scalar(source.view().substr(0, 3), 0, 3), scalar(elsewhere, 5, 10),
                 mapping_end(10, 10), document_end()});
  const Node root = builder.take_documents().at(0);
  EXPECT_TRUE(root.pairs()[0].key().value().shares_storage_with(source));
  EXPECT_EQ(root.pairs()[0].key().value(), "key");
  EXPECT_FALSE(root.pairs()[0].value().value().shares_storage_with(source));
  EXPECT_EQ(root.pairs()[0].value().value(), "decoded");
}

// Chomping is kept only for literal and folded scalars; the quoted one gets Clip whatever the
// event says.
TEST(TreeBuilder, ChompingComesFromBlockScalarsOnly) {
  Event literal = scalar("x\n", 0, 0, events::ScalarStyle::Literal);
  literal.chomping = events::Chomping::Keep;
  Event folded = scalar("x", 0, 0, events::ScalarStyle::Folded);
  folded.chomping = events::Chomping::Strip;
  Event quoted = scalar("x", 0, 0, events::ScalarStyle::SingleQuoted);
  quoted.chomping = events::Chomping::Strip;  // meaningless for a quoted scalar
  const std::vector<Node> documents = build_documents(
      {sequence_start(), literal, folded, quoted, sequence_end(), document_end()});
  const NodeList& items = documents.at(0).items();
  EXPECT_EQ(items[0].chomping(), Chomping::Keep);
  EXPECT_EQ(items[0].style(), ScalarStyle::Literal);
  EXPECT_EQ(items[1].chomping(), Chomping::Strip);
  EXPECT_EQ(items[1].style(), ScalarStyle::Folded);
  EXPECT_EQ(items[2].chomping(), Chomping::Clip);
}

// The "!" prefix gives the text "!point", the core prefix gives the handle "!!" with suffix "int",
// and an alias event becomes an alias node named x.
TEST(TreeBuilder, AnchorsTagsAndAliases) {
  const std::vector<Node> documents = build_documents({
      anchored(tagged(mapping_start(), "!", "point"), 1, "m"),
      anchored(scalar("a"), 2, "x"),
      tagged(scalar("5"), "tag:yaml.org,2002:", "int"),
      scalar("b"),
      alias(2, "x"),
      mapping_end(),
      document_end(),
  });
  const Node& root = documents.at(0);
  ASSERT_NE(root.anchor(), nullptr);
  EXPECT_EQ(*root.anchor(), "m");
  ASSERT_NE(root.tag(), nullptr);
  EXPECT_EQ(tag_text(*root.tag()), "!point");
  ASSERT_NE(root.pairs()[0].key().anchor(), nullptr);
  EXPECT_EQ(*root.pairs()[0].key().anchor(), "x");
  ASSERT_NE(root.pairs()[0].value().tag(), nullptr);
  EXPECT_EQ(*root.pairs()[0].value().tag(), (Tag{"!!", "int"}));
  EXPECT_TRUE(root.pairs()[1].value().is_alias());
  EXPECT_EQ(root.pairs()[1].value().alias_name(), "x");
}

// A single scalar event is enough to set merge_key_seen; a quoted "<<" counts here, though
// is_merge_key rejects it, while "<" and "<<<" do not.
TEST(TreeBuilder, NotesMergeKeysInAnyStyle) {
  struct Case {
    Event event;
    bool seen;
  };
  const Case cases[] = {{scalar("<<"), true}, {scalar("<<", 0, 0, kSingle), true}, {scalar("<"), false},
                        {scalar("<<<"), false}};
  for (const Case& c : cases) {
    TreeBuilder builder(SharedText(), BuildOptions{});
    builder(c.event);
    EXPECT_EQ(builder.merge_key_seen(), c.seen) << c.event.value;
  }
}

// The core prefix becomes "!!", "!" stays as it is, an empty prefix gives the verbatim form
// `!<...>`, and any other prefix is kept as the handle, written directly before the suffix.
TEST(ConvertTag, KeepsTheSourceLikeHandle) {
  struct Case {
    std::string_view prefix, suffix, handle, text;
  };
  const Case cases[] = {
      {"tag:yaml.org,2002:", "str", "!!", "!!str"},
      {"!", "foo", "!", "!foo"},
      {"!", "", "!", "!"},
      {"", "tag:example.com,2000:x", "", "!<tag:example.com,2000:x>"},
      {"tag:example.com,2000:app/", "int", "tag:example.com,2000:app/", "tag:example.com,2000:app/int"},
  };
  for (const Case& c : cases) {
    const Tag tag = convert_tag(c.prefix, c.suffix);
    EXPECT_EQ(tag.handle, c.handle);
    EXPECT_EQ(tag.suffix, c.suffix);
    EXPECT_EQ(tag_text(tag), c.text);
  }
}

// The first builder is destroyed with a sequence and a mapping still open; the next builder's
// document must hold only its own item.
TEST(TreeBuilder, UnfinishedCollectionsAreReleasedAndTheNextBuilderStartsClean) {
  {
    TreeBuilder broken(SharedText(), BuildOptions{});
    feed(broken, {sequence_start(), scalar("left"), mapping_start(), scalar("over")});
  }
  const std::vector<Node> documents =
      build_documents({sequence_start(), scalar("fresh"), sequence_end(), document_end()});
  ASSERT_EQ(documents.at(0).size(), 1u);
  EXPECT_EQ(documents[0].items()[0], plain("fresh"));
}

// The inner builder starts and finishes while outer has a sequence open; afterwards outer's
// sequence must hold only "outer".
TEST(TreeBuilder, NestedBuildersOnOneThreadDoNotShareStaging) {
  BuildOptions options;
  options.collect_documents = true;
  TreeBuilder outer(SharedText(), options);
  feed(outer, {sequence_start(), scalar("outer")});
  {
    TreeBuilder inner(SharedText(), options);
    feed(inner, {sequence_start(), scalar("inner"), sequence_end(), document_end()});
    EXPECT_EQ(inner.take_documents().at(0).items().at(0), plain("inner"));
  }
  feed(outer, {sequence_end(), document_end()});
  const std::vector<Node> documents = outer.take_documents();
  ASSERT_EQ(documents.at(0).size(), 1u);
  EXPECT_EQ(documents[0].items()[0], plain("outer"));
}

}  // namespace
}  // namespace velmo::load
