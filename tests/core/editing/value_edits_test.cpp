// The value an edit sets is the value the document holds: carry-over keeps only the parts of the old look that
// leave the new value as it is, and the tag and style setters refuse what would change the data.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "editing/carry_over.hpp"
#include "editing/metadata_edits.hpp"
#include "editing/path_edits.hpp"
#include "editing/scalar_meaning.hpp"
#include "load/load.hpp"

namespace velmo::editing {
namespace {

using testing::path_of;

// Builds a Document from text: the text is copied into one shared buffer that both the loaded tree
// and the document keep, and the schema, default-constructed unless given, is attached afterwards.
// std::get throws std::bad_variant_access if load_one returns its other alternative, so every
// input given here must load.
Document load(std::string_view text, SchemaHandle schema = {}) {
  const SharedText source = SharedText::copy_of(text);
  Node root = std::move(std::get<Node>(load::load_one(source, load::LoadOptions{})));
  Document doc(std::move(root), source);
  doc.schema = std::move(schema);
  return doc;
}

// Writes pending edits back into the document's source and returns that text. A value returned by
// flush counts as a test failure, but the source is still returned, so the comparison that follows
// shows what was written.
std::string flushed(Document& doc) {
  EXPECT_FALSE(flush(doc).has_value());
  return std::string(doc.source->view());
}

// What the value at `path` reads as after the text is loaded again, and its text.
struct ReadBack {
  // Left empty when read_back could not load the text or find the path, or when scalar_meaning
  // gives the node no meaning.
  std::optional<Resolved> meaning;
  std::string text;
};
// Loads the flushed text afresh, so the check rests on the written bytes and not on the edited
// tree. Each failed step records a failure and returns an empty ReadBack, and the caller's ASSERT
// on the missing meaning then stops that case.
ReadBack read_back(const std::string& source, const Path& path, const SchemaHandle& schema) {
  auto loaded = load::load_one(source, load::LoadOptions{});
  EXPECT_TRUE(std::holds_alternative<Node>(loaded)) << source;
  if (!std::holds_alternative<Node>(loaded)) return {};
  const Node root = std::move(std::get<Node>(loaded));
  auto found = resolve_path(root, path);
  EXPECT_TRUE(std::holds_alternative<const Node*>(found)) << source;
  if (!std::holds_alternative<const Node*>(found)) return {};
  const Node& node = *std::get<const Node*>(found);
  return {scalar_meaning(node, schema), std::string(node.value().view())};
}

// Both helpers build untagged scalars: plain ones, or double-quoted ones for strings that must
// read back as strings.
Node plain(std::string_view text) { return Node::scalar(SharedText::copy_of(text)); }
Node quoted(std::string_view text) { return Node::scalar(SharedText::copy_of(text), ScalarStyle::DoubleQuoted); }

struct SetCase {
  const char* text;
  Node value;  // as the conversion from host values builds it: strings that need quotes come quoted
  const char* expected;
};

TEST(ValueEdits, SetKeepsTheOldLookOnlyWhereTheValueStays) {
  // Old quotes, block styles and tags survive only while the new value would still read the same
  // with them. 'x' set to plain 1 drops the quotes, since '1' would be a string, but keeps them
  // for quoted 1 and for "two words". !!float stays for 2.5 and goes for 2, because the value 2
  // reads as an integer. The literal with clip chomping cannot hold the two trailing newlines of
  // "p\n\n", so that value falls back to double quotes. The folded case switches to strip chomping
  // with a blank line, so the single break in "p\nq" survives folding.
  const std::vector<SetCase> cases = {
      {"a: 'x'\n", plain("1"), "a: 1\n"},
      {"a: \"x\"\n", plain("2.5"), "a: 2.5\n"},
      {"a: >-\n  x\n", plain("true"), "a: true\n"},
      {"a: |\n  x\nb: 2\n", plain("null"), "a: null\nb: 2\n"},
      {"a: 'x'\n", quoted("1"), "a: '1'\n"},
      {"a: 'x'\n", plain("two words"), "a: 'two words'\n"},
      {"a: |\n  x\n  y\n", quoted("p\nq\n"), "a: |\n  p\n  q\n"},
      {"a: >\n  x\n", quoted("p\nq"), "a: >-\n  p\n\n  q\n"},
      {"a: |\n  x\n\nb: 2\n", quoted("p\n\n"), "a: \"p\\n\\n\"\n\nb: 2\n"},
      {"a: !!float 1\n", plain("x"), "a: x\n"},
      {"a: !!float 1\n", plain("2"), "a: 2\n"},
      {"a: !!float 1\n", plain("2.5"), "a: !!float 2.5\n"},
      {"a: !!int 1\n", quoted("1"), "a: \"1\"\n"},
      {"a: !!bool true\n", plain("false"), "a: !!bool false\n"},
      {"a: !!null null\n", plain("x"), "a: x\n"},
      {"a: !!str x\n", plain("1"), "a: 1\n"},
      {"a: !!str x\n", plain("w"), "a: !!str w\n"},
      {"a: ! x\n", plain("1"), "a: 1\n"},
      {"a: &k 'x'  # c\nb: *k\n", plain("4"), "a: &k 4  # c\nb: *k\n"},
      {"l: ['x', y]\n", plain("7"), "l: [7, y]\n"},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.text);
    Document doc = load(c.text);
    // Only the flow-sequence case has the first key "l"; it edits element 0 of that list, and
    // every other case edits the value of "a".
    const Path path = doc.root.pairs()[0].key().value().view() == "l" ? path_of("l.0") : path_of("a");
    // value keeps its own copy of the case's node, and the wanted meaning is computed from it
    // after the edit.
    const Node value = c.value;
    // set_path returns an empty result on success, so any error it returns stops this case.
    ASSERT_FALSE(set_path(doc, path, c.value));
    const std::string source = flushed(doc);
    EXPECT_EQ(source, c.expected);
    // The text reads back as the value set, of the same type.
    const ReadBack back = read_back(source, path, doc.schema);
    const auto wanted = scalar_meaning(value, doc.schema);
    ASSERT_TRUE(back.meaning && wanted);
    EXPECT_TRUE(same_meaning(*back.meaning, *wanted));
    // For strings, the read-back text must also match byte for byte: 'two words' has to come back
    // as exactly that text.
    if (wanted->is_str()) {
      EXPECT_EQ(back.text, value.value().view());
    }
  }
}

TEST(ValueEdits, ManyValuesAndMovesMakeNoCarryOver) {
  Document doc = load("a: 'x'\nb: !!int 1\nc: |\n  k\n");
  std::vector<std::pair<Path, Node>> pairs;
  pairs.emplace_back(path_of("a"), plain("w"));
  pairs.emplace_back(path_of("b"), plain("z"));
  pairs.emplace_back(path_of("c"), quoted("p\nq\n"));
  // Setting several paths at once keeps none of the old looks. The quotes on a, the !!int on b and
  // the literal block on c are all dropped, so w and z come out plain and the multi-line value
  // comes out double-quoted.
  ASSERT_FALSE(set_many_path(doc, std::move(pairs)));
  EXPECT_EQ(flushed(doc), "a: w\nb: z\nc: \"p\\nq\\n\"\n");

  Document moved = load("a: &n x\nb: !!float 1  # c\n");
  // The node at a replaces b and takes its anchor &n along. b's old !!float tag and its trailing
  // comment are not kept.
  ASSERT_FALSE(move_path(moved, path_of("a"), path_of("b")));
  EXPECT_EQ(flushed(moved), "b: &n x\n");
}

TEST(ValueEdits, WhetherAPlainTextIsAStringIsTheSchemasCall) {
  // Under YAML 1.1 "yes" is a boolean: a plain one stays plain over quotes; under the core schema it is a string
  // and takes them.
  const Node old = Node::scalar(SharedText::copy_of("x"), ScalarStyle::SingleQuoted);
  EXPECT_EQ(carry_over(plain("yes"), old, SchemaHandle::yaml11()).style(), ScalarStyle::Plain);
  EXPECT_EQ(carry_over(plain("yes"), old, SchemaHandle::core()).style(), ScalarStyle::SingleQuoted);
  // The failsafe schema reads every text as a string.
  EXPECT_EQ(carry_over(plain("1"), old, SchemaHandle::failsafe()).style(), ScalarStyle::SingleQuoted);
  // Under core, 1 is an integer, so the value stays plain and the old single quotes, which would
  // turn it into a string, are dropped.
  EXPECT_EQ(carry_over(plain("1"), old, SchemaHandle::core()).style(), ScalarStyle::Plain);
}

TEST(ValueEdits, ACustomTypesOwnTagWinsAndAnOtherTagStays) {
  Node old = Node::scalar(SharedText::copy_of("x"), ScalarStyle::SingleQuoted);
  // A local tag that the schema does not type: it is kept on the new value 1 even though plain 1
  // would otherwise be an integer.
  old.meta()->set_tag(Tag{"!", "env"});
  const Node carried = carry_over(plain("1"), old, SchemaHandle::core());
  ASSERT_NE(carried.tag(), nullptr);
  EXPECT_EQ(tag_text(*carried.tag()), "!env");
  Node own = plain("p");
  own.meta()->set_tag(Tag{"!", "point"});
  // A tag on the new node itself replaces the old node's tag.
  EXPECT_EQ(tag_text(*carry_over(own, old, SchemaHandle::core()).tag()), "!point");
}

struct Refusal {
  // One edit case: input text, dotted path, the edit to apply, and the start the error display
  // must have. The prefix is left empty where the edit is expected to succeed.
  const char* text;
  const char* path;
  std::function<EditResult(Document&, const Path&)> edit;
  const char* prefix;
};

// The closure captures the const char* itself, so the text must outlive it, as the string literals
// here do.
std::function<EditResult(Document&, const Path&)> tag(const char* text) {
  return [text](Document& d, const Path& p) { return set_tag_text_path(d, p, text); };
}
std::function<EditResult(Document&, const Path&)> untag() {
  return [](Document& d, const Path& p) { return set_tag_path(d, p, std::nullopt); };
}
std::function<EditResult(Document&, const Path&)> style(ScalarStyle s) {
  return [s](Document& d, const Path& p) { return set_scalar_style_path(d, p, s); };
}

TEST(ValueEdits, TagAndStyleChangesOfTheDataAreRefused) {
  // Each case would change what the data reads as. '1' made plain becomes the integer 1, '' made
  // plain becomes null, '   ' made plain loses its spaces, a literal block turns the integer 1
  // into a string, and dropping !!str from 1 makes it an integer.
  const std::vector<Refusal> cases = {
      {"a: text\n", "a", tag("!!int"), "tag-mismatch:"},
      {"a: 1\n", "a", tag("!!null"), "tag-mismatch:"},
      {"a: 1\n", "a", tag("!!str"), "tag-mismatch:"},
      {"a: 1\n", "a", tag("!!float"), "tag-mismatch:"},
      {"a: 1\n", "a", tag("!"), "tag-mismatch:"},
      {"a: [1]\n", "a", tag("!!str"), "tag-mismatch:"},
      {"a: {b: 1}\n", "a", tag("!!bool"), "tag-mismatch:"},
      {"a: !!str 1\n", "a", untag(), "tag-mismatch:"},
      {"a: '1'\n", "a", style(ScalarStyle::Plain), "style-changes-value:"},
      {"a: 'true'\n", "a", style(ScalarStyle::Plain), "style-changes-value:"},
      {"a: ''\n", "a", style(ScalarStyle::Plain), "style-changes-value:"},
      {"m: ['   ', x]\n", "m.0", style(ScalarStyle::Plain), "style-changes-value:"},
      {"a: 1\n", "a", style(ScalarStyle::Literal), "style-changes-value:"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.text);
    Document doc = load(c.text);
    // A copy of the tree before the edit. A refused edit must leave the tree, the revision count
    // and the flushed text exactly as they were.
    const Node before = doc.root;
    const EditResult r = c.edit(doc, path_of(c.path));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->display().starts_with(c.prefix)) << r->display();
    // The message must carry more than its prefix, so a bare class name does not pass.
    EXPECT_GT(r->display().size(), std::string_view(c.prefix).size());
    EXPECT_EQ(doc.revision, 0u);
    EXPECT_TRUE(doc.root == before);
    EXPECT_EQ(flushed(doc), c.text);
  }
}

TEST(ValueEdits, TagAndStyleChangesThatKeepTheDataAreMade) {
  // Each change leaves the value as it reads. "p\nq" becomes a literal block with strip chomping
  // (|-) because it has no trailing newline, and !!str can be added to '1' because that value is
  // already a string.
  const std::vector<std::pair<Refusal, const char*>> cases = {
      {{"a: x\n", "a", style(ScalarStyle::SingleQuoted), ""}, "a: 'x'\n"},
      {{"a: 'x'\n", "a", style(ScalarStyle::Plain), ""}, "a: x\n"},
      {{"a: \"p\\nq\"\n", "a", style(ScalarStyle::Literal), ""}, "a: |-\n  p\n  q\n"},
      {{"a: 1\n", "a", tag("!!int"), ""}, "a: !!int 1\n"},
      {{"a: '1'\n", "a", tag("!!str"), ""}, "a: !!str '1'\n"},
      {{"a: !!int 1\n", "a", untag(), ""}, "a: 1\n"},
      {{"a: 1\n", "a", tag("!custom"), ""}, "a: !custom 1\n"},
  };
  for (const auto& [c, expected] : cases) {
    SCOPED_TRACE(c.text);
    Document doc = load(c.text);
    ASSERT_FALSE(c.edit(doc, path_of(c.path)));
    EXPECT_EQ(flushed(doc), expected);
  }
}

TEST(ValueEdits, MeaningFollowsTagsAndStyles) {
  Node tagged = plain("1");
  tagged.meta()->set_tag(Tag{"!!", "float"});
  const auto as_float = scalar_meaning(tagged, SchemaHandle::core());
  ASSERT_TRUE(as_float.has_value());
  EXPECT_EQ(as_float->kind(), Resolved::Kind::Float);
  // Under failsafe a standard tag decides nothing.
  EXPECT_EQ(scalar_meaning(tagged, SchemaHandle::failsafe())->kind(), Resolved::Kind::Str);
  tagged.meta()->set_tag(Tag{"!!", "int"});
  tagged.set_value(SharedText::copy_of("x"));
  // A standard tag the text cannot satisfy gives no meaning: x is not an integer.
  EXPECT_FALSE(scalar_meaning(tagged, SchemaHandle::core()).has_value());
  EXPECT_EQ(scalar_meaning(quoted("1"), SchemaHandle::core())->kind(), Resolved::Kind::Str);
  EXPECT_EQ(scalar_meaning(Node::null(), SchemaHandle::core())->kind(), Resolved::Kind::Null);
  // Meanings compare kind as well as value, so integer 1 and float 1.0 differ, while two NaNs
  // count as the same meaning even though NaN != NaN.
  EXPECT_FALSE(same_meaning(Resolved::integer(1), Resolved::floating(1.0)));
  EXPECT_TRUE(same_meaning(Resolved::floating(std::nan("")), Resolved::floating(std::nan(""))));
}

}  // namespace
}  // namespace velmo::editing
