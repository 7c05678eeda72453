/*
 * Tests the metadata edits: comments, anchors, tags, scalar styles, chomping and flow style. Each
 * test loads a YAML text into a Document, applies Edit callables built by the small helpers below,
 * then flushes and compares the spliced source with an exact expected text. Each helper captures
 * its path and arguments by value and calls the matching *_path function, so one Edit can run
 * again on a fresh document. flushed also reloads the written text and checks it holds the same
 * data as the tree, so a splice that breaks the YAML fails even where the text comparison would
 * not. Splice cases run twice, once with CR LF line ends, and failing edits go through
 * expect_failures_change_nothing.
 */
#include "editing/metadata_edits.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "editing/path_edits.hpp"
#include "load/load.hpp"

namespace velmo::editing {
namespace {

using namespace std::string_literals;

using testing::Case;
using testing::Edit;
using testing::Failing;
using testing::expect_failures_change_nothing;
using testing::flush_now;
using testing::path_of;

// The text is copied into a SharedText that the Document keeps as the source its edits splice
// into. std::get throws if load_one yields an error instead of a Node, which fails the test at
// once.
Document load(std::string_view text) {
  const SharedText source = SharedText::copy_of(text);
  Node root = std::move(std::get<Node>(load::load_one(source, load::LoadOptions{})));
  return Document(std::move(root), source);
}

// Data equality: scalars by text, collections by content; styles, comments, anchors and tags aside.
bool same_data(const Node& a, const Node& b) {
  // Kinds must match before anything else is compared. Scalars and aliases are compared by text
  // alone, so a changed tag, anchor, style or comment still counts as the same data.
  if (a.kind() != b.kind()) return false;
  if (a.is_scalar() || a.is_alias()) return a.value().view() == b.value().view();
  // Sizes are compared first, so the slot loop below never reads past the end of b.
  if (a.size() != b.size()) return false;
  // Slots are compared pairwise by position, so two collections with the same content in another
  // order count as different here.
  for (std::size_t i = 0; i < a.child_slots(); ++i) {
    if (!same_data(a.child_slot(i), b.child_slot(i))) return false;
  }
  return true;
}

// Flushes, and checks that the new source reads back to the tree's data.
std::string flushed(Document& doc) {
  // flush returns an empty optional on success, so a value here is an error.
  EXPECT_FALSE(flush(doc).has_value());
  const std::string text(doc.source->view());
  // The written text is read back with default options, as load does, so both sides see the same
  // data.
  auto one = load::load_one(text, load::LoadOptions{});
  // On a mismatch the written text is streamed into the failure message.
  EXPECT_TRUE(std::holds_alternative<Node>(one) && same_data(std::get<Node>(one), doc.root)) << text;
  return text;
}

// standalone picks a comment on its own line, written above the value ("a:\n  # note\n  1"),
// rather than one after it on the same line ("a: 1  # note").
Edit comment(std::string_view p, std::string_view text, bool standalone) {
  return [p = std::string(p), text = std::string(text), standalone](Document& d) {
    return set_comment_path(d, path_of(p), Comment{SharedText::copy_of(text), standalone});
  };
}
Edit uncomment(std::string_view p) {
  // std::nullopt removes the comment. Removing one that is absent still succeeds and still counts
  // as an edit.
  return [p = std::string(p)](Document& d) { return set_comment_path(d, path_of(p), std::nullopt); };
}
Edit anchor(std::string_view p, std::optional<std::string> name) {
  // std::nullopt removes the anchor. A name is checked first: an empty name, whitespace, flow
  // indicators, control characters and a byte order mark are rejected.
  return [p = std::string(p), name](Document& d) { return set_anchor_path(d, path_of(p), name); };
}
Edit tag(std::string_view p, std::string_view text) {
  return [p = std::string(p), text = std::string(text)](Document& d) {
    // The text goes through set_tag_text_path, which parses it the way tag_from_text does, so
    // "!!int" becomes handle "!!" with suffix "int".
    return set_tag_text_path(d, path_of(p), text);
  };
}
Edit untag(std::string_view p) {
  // Removes the tag entirely, which differs from setting an empty tag text (that parses to handle
  // "!" with an empty suffix).
  return [p = std::string(p)](Document& d) { return set_tag_path(d, path_of(p), std::nullopt); };
}
Edit style(std::string_view p, ScalarStyle s) {
  return [p = std::string(p), s](Document& d) { return set_scalar_style_path(d, path_of(p), s); };
}
Edit chomping(std::string_view p, Chomping c) {
  return [p = std::string(p), c](Document& d) { return set_chomping_path(d, path_of(p), c); };
}
Edit flow(std::string_view p, bool f) {
  return [p = std::string(p), f](Document& d) { return set_flow_style_path(d, path_of(p), f); };
}

// Puts '\r' before every '\n', so "a: 1\nb\n" becomes "a: 1\r\nb\r\n". It is applied to the source
// and the expected text only, never to the texts passed to edits.
std::string crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// In "comment lines of a text with breaks" the "\r" in the comment text splits it into two comment
// lines, aligned under the first '#'. "b: 2" therefore becomes comment text, never a key.
TEST(MetadataEdits, SpliceOnlyTheChangedLinesInTheTextsOwnLayout) {
  const Case cases[] = {
      {"inline comment", "a: 1\nb: 2\n", {comment("a", "note", false)}, "a: 1  # note\nb: 2\n"},
      {"standalone comment", "a: 1\nb: 2\n", {comment("a", "note", true)}, "a:\n  # note\n  1\nb: 2\n"},
      {"comment removed", "a: 1   # old\nb: 2  # keep\n", {uncomment("a")}, "a: 1\nb: 2  # keep\n"},
      {"comment lines of a text with breaks", "a: 1\nz: 0\n", {comment("a", "x\rb: 2", false)},
       "a: 1  # x\n      # b: 2\nz: 0\n"},
      {"root comment replaces the line above", "# old\na: 1\n", {comment("", "new", true)}, "# new\na: 1\n"},
      {"item comment above its dash", "k:\n- 1\n- 2\nz: 0\n", {comment("k.1", "n", true)},
       "k:\n- 1\n# n\n- 2\nz: 0\n"},
      {"four-space steps", "top:\n    a: 1\n    b: 2\n", {anchor("top.b", "x"), tag("top.a", "!!int")},
       "top:\n    a: !!int 1\n    b: &x 2\n"},
      {"indentless sequence", "k:\n- a\n- b\nz: 1\n", {tag("k.-1", "!t"), comment("k.0", "c", false)},
       "k:\n- a  # c\n- !t b\nz: 1\n"},
      {"flow collection on the path", "k: {a: 1, b: [1, 2]}\nz: 1\n", {tag("k.b.0", "tag:x")},
       "k: {a: 1, b: [!tag:x 1, 2]}\nz: 1\n"},
      {"tag and anchor removed", "a: &n !!int 1\nb: 2\n", {untag("a"), anchor("a", std::nullopt)},
       "a: 1\nb: 2\n"},
      {"styles", "a: x\nb: 'w'\nc: z\n",
       {style("a", ScalarStyle::DoubleQuoted), style("b", ScalarStyle::Plain), style("c", ScalarStyle::Literal)},
       "a: \"x\"\nb: w\nc: |-\n  z\n"},
      {"keep chomping", "s: |\n  text\nb: 2\n", {chomping("s", Chomping::Keep)}, "s: |+\n  text\nb: 2\n"},
      {"block sequence to flow", "l:\n  - a\n  - k: v\nz: 1\n", {flow("l", true)}, "l: [a, {k: v}]\nz: 1\n"},
      {"flow mapping to block", "m: {a: 1}\n", {flow("m", false)}, "m:\n  a: 1\n"},
      {"non-applicable kinds are written as they were", "m:\n  a: 1\ns: x\n",
       {style("m", ScalarStyle::Literal), chomping("m", Chomping::Keep), flow("s", true)}, "m:\n  a: 1\ns: x\n"},
      {"the same entry twice", "a: 1\nb: 2\n", {comment("a", "one", false), comment("a", "two", false)},
       "a: 1  # two\nb: 2\n"},
      {"after a flush", "a: 1\n\nb: 2\n", {tag("a", "!t"), flush_now(), tag("b", "!u")}, "a: !t 1\n\nb: !u 2\n"},
      {"comment lines written before a flush go with the comment", "a:\n  b: 1\nc: 2\n",
       {comment("a", "n\no", false), flush_now(), comment("a", "m", false)}, "a:\n  b: 1\n  # m\nc: 2\n"},
  };
  for (const Case& c : cases) {
    for (const bool windows : {false, true}) {
      // The trace names the case and whether it is the CR LF run, so a failure shows which one
      // broke.
      SCOPED_TRACE(std::string(c.name) + (windows ? " (CR LF)" : ""));
      Document doc = load(windows ? crlf(c.text) : c.text);
      std::uint64_t counted = 0;
      for (const Edit& e : c.edits) {
        const EditResult r = e(doc);
        // Stops this case at the first edit that fails and prints that error's display text.
        ASSERT_FALSE(r.has_value()) << r->display();
        counted = doc.revision;
      }
      EXPECT_EQ(counted, doc.revision);
      // The expected text gets the same line ends as the source, so the splice must keep the
      // text's own line breaks.
      EXPECT_EQ(flushed(doc), windows ? crlf(c.expected) : c.expected);
    }
  }
}

TEST(MetadataEdits, EveryEditCountsEvenWhenNothingChanges) {
  // Every edit below changes nothing on this text: there is no comment, anchor or tag to remove,
  // style and chomping do not apply to a mapping, and flow does not apply to a scalar.
  Document doc = load("a: 1\nm:\n  k: v\n");
  const Edit edits[] = {uncomment("a"), anchor("a", std::nullopt), untag("a"), style("m", ScalarStyle::Folded),
                        chomping("m", Chomping::Strip), flow("a", true)};
  std::uint64_t expected = 0;
  for (const Edit& e : edits) {
    ASSERT_FALSE(e(doc).has_value());
    // Each call still raises revision by exactly one and marks the document dirty, yet the flush
    // writes the text unchanged.
    EXPECT_EQ(doc.revision, ++expected);
    EXPECT_TRUE(doc.dirty);
  }
  EXPECT_EQ(flushed(doc), "a: 1\nm:\n  k: v\n");
}

TEST(MetadataEdits, AFailedEditChangesNothing) {
  const Failing cases[] = {
      {"alias item", anchor("s.1", "y"), "cannot-edit-alias"},
      {"alias value", comment("al", "c", false), "cannot-edit-alias"},
      {"alias parent", tag("al.x", "!t"), "cannot-edit-alias"},
      {"index out of range", tag("s.5", "!t"), "index-out-of-range-edit"},
      {"negative index out of range", tag("s.-3", "!t"), "index-out-of-range-edit"},
      {"missing key", tag("zz", "!t"), "missing-path"},
      {"index on a mapping", tag("m.0", "!t"), "missing-path"},
      {"key on a sequence", tag("s.k", "!t"), "missing-path"},
      {"key under a scalar", tag("a.b", "!t"), "missing-path"},
      {"missing parent", tag("zz.b", "!t"), "missing-path:zz"},
      {"through a scalar", tag("a.b.c", "!t"), "cannot-descend-into-scalar:b"},
      {"anchor an alias names", anchor("s.0", std::nullopt), "anchor-in-use:x"},
      {"anchor an alias names, renamed", anchor("s.0", "z"), "anchor-in-use:x"},
      {"comment with a control character", comment("a", "x\x1b[2Jy", false), "invalid-comment:x\x1b[2Jy"},
      {"comment with a byte order mark", comment("a", "x\xEF\xBB\xBF", true), "invalid-comment:x\xEF\xBB\xBF"},
      {"empty anchor", anchor("a", ""), "invalid-anchor:"},
      {"anchor with a space", anchor("a", "a b: 2"), "invalid-anchor:a b: 2"},
      {"anchor with a line feed", anchor("a", "a\nb: 2"), "invalid-anchor:a\nb: 2"},
      {"anchor with a carriage return", anchor("a", "a\rb"), "invalid-anchor:a\rb"},
      {"anchor with a tab", anchor("a", "a\tb"), "invalid-anchor:a\tb"},
      {"anchor with a flow indicator", anchor("a", "a,b"), "invalid-anchor:a,b"},
      {"anchor with a brace", anchor("a", "a}"), "invalid-anchor:a}"},
      {"anchor with a control character", anchor("a", "a\0b"s), "invalid-anchor:a\0b"s},
      {"anchor with a byte order mark", anchor("a", "a\xEF\xBB\xBF"), "invalid-anchor:a\xEF\xBB\xBF"},
      {"tag with a line feed", tag("a", "!t\nb: 2"), "invalid-tag:!t\nb: 2"},
      {"tag with a space", tag("a", "!t b"), "invalid-tag:!t b"},
      {"tag with a flow indicator", tag("a", "!t,b"), "invalid-tag:!t,b"},
      {"verbatim tag with a brace", tag("a", "!<tag:{x}>"), "invalid-tag:!<tag:{x}>"},
      {"empty verbatim tag", tag("a", "!<>"), "invalid-tag:!<>"},
      {"verbatim tag that is no URI", tag("a", "!<x>"), "invalid-tag:!<x>"},
      {"secondary handle alone", tag("a", "!!"), "invalid-tag:!!"},
  };
  // s.0 carries anchor x, which s.1 and al both alias. So removing or renaming it fails with
  // "anchor-in-use:x", and any edit on or through al or s.1 fails as an alias edit. s has two
  // items, so "s.-3" is out of range while "s.-1" would name the last item.
  const std::string text = "a: 1\ns:\n  - &x one\n  - *x\nm:\n  k: v\nal: *x\n";
  // The helper receives the cases, the starting text, a loader, the flush check and the final text
  // it expects.
  expect_failures_change_nothing(cases, text, [](std::string_view t) { return load(t); }, flushed,
                                 "a: 1\ns:\n  - &x one\n  - *x\nm:\n  k: w\nal: *x\n");
}

TEST(MetadataEdits, TagTextBecomesATag) {
  // A tag text paired with the handle and suffix tag_from_text must give for it.
  struct TagCase {
    std::string_view text;
    Tag tag;
  };
  // Worked cases: "!!str" splits after the secondary handle into {"!!", "str"}. A closed verbatim
  // "!<...>" gives an empty handle and its content as suffix. "!<" has no closing '>' and reads as
  // a local tag with suffix "<". Text without a leading '!' ("tag:x", "") gets handle "!" and
  // keeps the whole text as suffix.
  const TagCase cases[] = {
      {"!!str", {"!!", "str"}},   {"!<tag:x,1:y>", {"", "tag:x,1:y"}}, {"!<>", {"", ""}}, {"!<", {"!", "<"}},
      {"!local", {"!", "local"}}, {"!", {"!", ""}},                    {"tag:x", {"!", "tag:x"}},
      {"", {"!", ""}},            {"!!", {"!!", ""}},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(tag_from_text(c.text), c.tag);
  }
}

// Each tag text is set on a string value, flushed, read back, and the read-back tag compared with
// the parsed text.
TEST(MetadataEdits, TagsThatReadBackAreTaken) {
  // Characters outside a tag's own set are written %-escaped and read back decoded.
  const std::string_view texts[] = {"!!str", "!local", "tag:x", "!", "!<tag:yaml.org,2002:str>", "!a!b",
                                    "!caf\xC3\xA9", "!%41"};
  for (const std::string_view text : texts) {
    SCOPED_TRACE(std::string(text));
    // A string, which every one of these tags leaves a string.
    Document doc = load("a: x\n");
    ASSERT_FALSE(set_tag_text_path(doc, path_of("a"), text).has_value());
    const std::string written = flushed(doc);
    auto back = load::load_one(written, load::LoadOptions{});
    const Node& value = std::get<Node>(back).pairs()[0].value();
    ASSERT_NE(value.tag(), nullptr);
    // Both sides go through tag_text, so a tag written %-escaped and read back decoded compares
    // equal to the text it came from.
    EXPECT_EQ(tag_text(*value.tag()), tag_text(tag_from_text(text)));
  }
}

TEST(MetadataEdits, ATagWithAFullPrefixAsHandleIsWrittenVerbatim) {
  Document doc = load("a: 1\n");
  // A handle that is a whole prefix rather than a shorthand handle cannot be written as handle
  // plus suffix, so the flush joins them into one verbatim "!<...>" tag.
  ASSERT_FALSE(set_tag_path(doc, path_of("a"), Tag{"tag:example.com,2000:", "x"}).has_value());
  EXPECT_EQ(flushed(doc), "a: !<tag:example.com,2000:x> 1\n");
}

TEST(MetadataEdits, CommentOfAnEntryIsItsValuesOrElseItsKeys) {
  // Comments sit in three places here: after a value on its line, on the line above a key, and
  // after the colon of a key whose value is a block.
  const Document doc = load("a: 1  # on a\n# above b\nb: 2\nc:  # after c\n  d: 1\ne: 3\n");
  const auto at = [&](std::string_view p) -> std::string {
    const Path path = path_of(p);
    // resolve_path yields a variant holding a node pointer on success; std::get fails the test if
    // the path did not resolve.
    const Node* target = std::get<const Node*>(resolve_path(doc.root, path));
    // comment_at takes the root, the path and the resolved node, and returns nullptr when the
    // entry has no comment.
    const Comment* c = comment_at(doc.root, path, *target);
    return c == nullptr ? "(none)" : std::string(c->text.view());
  };
  EXPECT_EQ(at("a"), "on a");
  EXPECT_EQ(at("b"), "above b");
  EXPECT_EQ(at("c"), "after c");
  EXPECT_EQ(at("e"), "(none)");
  // c.d has none even though c does: the comment after "c:" belongs to the entry c, not to the
  // first entry of its block value.
  EXPECT_EQ(at("c.d"), "(none)");
}

}  // namespace
}  // namespace velmo::editing
