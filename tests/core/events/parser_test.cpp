// Event parser behaviour beyond the test suite's notation: marks, anchors,
// tags, chomping, decoding, errors and the push helper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "suite_notation.hpp"

namespace velmo::events::testing {
namespace {

// Collects the scalar events of a whole-text parse. When values is given, each value is also
// copied into an owned string for comparison.
std::vector<Event> scalars_of(std::string_view yaml, std::vector<std::string>* values = nullptr) {
  std::vector<Event> out;
  Parser parser(yaml);
  Event event;
  while (parser.next(event)) {
    if (event.type != EventType::Scalar) continue;
    out.push_back(event);
    if (values != nullptr) values->emplace_back(event.value);
  }
  // gtest evaluates the streamed message only on failure, so description() is called only when an
  // error exists.
  EXPECT_EQ(parser.error(), nullptr) << yaml << ": " << parser.error()->description();
  return out;
}

// Returns the first event of the given type. If none appears, the failure is non-fatal and a
// default Event comes back, so the caller's checks still run.
Event first_of(std::string_view yaml, EventType type) {
  Parser parser(yaml);
  Event event;
  while (parser.next(event)) {
    if (event.type == type) return event;
  }
  ADD_FAILURE() << "no such event in " << yaml;
  return {};
}

// Drains the parser and returns a copy of its error. If there is no error, the failure is recorded
// and a default ParseError is returned.
ParseError error_of(std::string_view yaml) {
  Parser parser(yaml);
  Event event;
  while (parser.next(event)) {
  }
  if (parser.error() == nullptr) {
    ADD_FAILURE() << "no error for " << yaml;
    return {};
  }
  return *parser.error();
}

TEST(ParserMarks, LineColumnIndexAndOffset) {
  const std::vector<Event> s = scalars_of("a: 1\nbb: [x, y]\n");
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].start, (Mark{0, 0, 1, 0}));
  EXPECT_EQ(s[0].end, (Mark{1, 1, 1, 1}));
  EXPECT_EQ(s[1].start, (Mark{3, 3, 1, 3}));
  EXPECT_EQ(s[2].start, (Mark{5, 5, 2, 0}));
  EXPECT_EQ(s[3].start, (Mark{10, 10, 2, 5}));
  EXPECT_EQ(s[4].start, (Mark{13, 13, 2, 8}));
}

// In "é: x", "x" is at byte 4 but character 3, because "é" takes two bytes. The end of "… y" is
// byte 16, character 11, column 6.
TEST(ParserMarks, CharactersAreCountedNotBytes) {
  const std::vector<Event> t = scalars_of("é: x\nü: \xF0\x9F\x98\x80 y\n");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[1].start, (Mark{4, 3, 1, 3}));
  // line 2 starts at byte 6, character 5; "ü" is two bytes, the emoji four
  EXPECT_EQ(t[3].start, (Mark{10, 8, 2, 3}));
  EXPECT_EQ(t[3].end, (Mark{16, 11, 2, 6}));
}

TEST(ParserMarks, CharacterIndexAcrossLongRunsOfMixedText) {
  // Runs long enough for the 16-byte scans, with multi-byte characters before, inside and just after the
  // point where a run stops (a high byte after the stop must not be counted with the run).
  const char* const texts[] = {
      "abcdefghijklmnopqrstuvwxyz\xC3\xA9: v\nnext: w\n",
      "\xC3\xA9" "abcdefghijklmnopqrstuvwxyz: v\nnext: w\n",
      "abcdefghij: \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\nnext: w\n",
      "abc: x\xC3\xA9 \xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80 tail words here\nnext: w\n",
      "[abcdefghijklmnopqrst, \xC3\xA9\xC3\xA9, uvwxyzabcdefghij\xC3\xA9]\n",
  };
  for (const char* text : texts) {
    const std::string_view view(text);
    for (const Event& e : scalars_of(view)) {
      std::size_t chars = 0;
      // Bytes whose top two bits are not 10 begin a character. Counting them up to the offset
      // gives the expected character index.
      for (std::size_t i = 0; i < e.start.offset; ++i) chars += (static_cast<unsigned char>(view[i]) & 0xC0) != 0x80;
      EXPECT_EQ(e.start.index, chars) << text << " at byte " << e.start.offset;
      std::size_t end_chars = 0;
      for (std::size_t i = 0; i < e.end.offset; ++i) end_chars += (static_cast<unsigned char>(view[i]) & 0xC0) != 0x80;
      EXPECT_EQ(e.end.index, end_chars) << text << " at byte " << e.end.offset;
    }
  }
}

// A flow collection's start mark is its bracket, not its anchor or tag. In "key: &a !!seq [1]" the
// bracket is at byte 14, and "a" is the first anchor, numbered 1.
TEST(ParserMarks, FlowCollectionStartsAtItsBracket) {
  const Event seq = first_of("key: &a !!seq [1]\n", EventType::SequenceStart);
  EXPECT_TRUE(seq.flow);
  EXPECT_EQ(seq.start.offset, 14u);
  EXPECT_EQ(seq.anchor, 1u);
  EXPECT_EQ(seq.anchor_name, "a");
  const Event map = first_of("- {a: 1}\n", EventType::MappingStart);
  EXPECT_TRUE(map.flow);
  EXPECT_EQ(map.start.offset, 2u);
  const Event block = first_of("x:\n  - 1\n", EventType::SequenceStart);
  EXPECT_FALSE(block.flow);
}

// The first document has neither marker, so its start is implicit, and its end is implicit because
// "---" closes it. The second document has both "---" and "...", so both are explicit.
TEST(ParserEvents, DocumentMarkersAreReported) {
  Parser parser("a\n--- b\n...\n");
  std::vector<std::pair<EventType, bool>> docs;
  Event event;
  while (parser.next(event)) {
    if (event.type == EventType::DocumentStart || event.type == EventType::DocumentEnd) {
      docs.emplace_back(event.type, event.implicit);
    }
  }
  const std::vector<std::pair<EventType, bool>> expected = {{EventType::DocumentStart, true},
                                                            {EventType::DocumentEnd, true},
                                                            {EventType::DocumentStart, false},
                                                            {EventType::DocumentEnd, false}};
  EXPECT_EQ(docs, expected);
}

// Each anchor definition takes the next number, and an alias carries the number of the definition
// it refers to. Redefining &a gives it 3, and the later *a then reports 3 while *b still reports
// 2.
TEST(ParserAnchors, NumberedInOrderOfAppearance) {
  Parser parser("- &a x\n- &b [y]\n- *a\n- &a z\n- *a\n- *b\n");
  std::vector<std::pair<std::uint32_t, std::string>> seen;
  Event event;
  while (parser.next(event)) {
    if (event.anchor != 0) seen.emplace_back(event.anchor, std::string(event.anchor_name));
  }
  ASSERT_EQ(parser.error(), nullptr);
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {1, "a"}, {2, "b"}, {1, "a"}, {3, "a"}, {3, "a"}, {2, "b"}};
  EXPECT_EQ(seen, expected);
}

TEST(ParserAnchors, AliasToUnknownAnchorFails) {
  const ParseError error = error_of("a: *nope\n");
  EXPECT_EQ(error.message, "while parsing node, found unknown anchor");
  // Column 3 is the "*" that begins the alias.
  EXPECT_EQ(error.mark.column, 3u);
}

TEST(ParserAnchors, AnchorsDoNotReachLaterDocuments) {
  // Explicit and implicit document ends both close the anchors' scope.
  for (const char* yaml : {"a: &x 1\n---\nb: *x\n", "a: &x 1\n...\n---\nb: *x\n", "--- &x a\n--- *x\n"}) {
    const ParseError error = error_of(yaml);
    EXPECT_EQ(error.message, "while parsing node, found unknown anchor") << yaml;
  }
  // Within a document an anchor defined again in a later document is found as usual.
  Parser parser("a: &x 1\n---\nb: &x 2\nc: *x\n");
  Event event;
  while (parser.next(event)) {
  }
  EXPECT_EQ(parser.error(), nullptr);
}

// "!!" resolves to the standard prefix, and "!" alone gives prefix "!" with an empty suffix. A
// verbatim tag puts everything in the suffix with an empty prefix. %21 in a suffix is decoded to
// "!", and %TAG can redefine both "!" and "!!".
TEST(ParserTags, ResolvedToPrefixAndSuffix) {
  struct Case {
    const char* yaml;
    const char* prefix;
    const char* suffix;
  };
  const Case cases[] = {
      {"!!str 5", "tag:yaml.org,2002:", "str"},
      {"!local 5", "!", "local"},
      {"! 5", "!", ""},
      {"!<tag:x.org,2000:y> 5", "", "tag:x.org,2000:y"},
      {"%TAG !e! tag:e.com,2000:app/\n--- !e!foo%21 5", "tag:e.com,2000:app/", "foo!"},
      {"%TAG ! tag:local.org/\n--- !bar 5", "tag:local.org/", "bar"},
      {"%TAG !! tag:other/\n--- !!int 5", "tag:other/", "int"},
  };
  for (const Case& c : cases) {
    Parser parser(c.yaml);
    Event e;
    // next() is called before the type check, so the loop stops at the first scalar. If there is
    // none, e holds the last event and the assertion fails.
    while (parser.next(e) && e.type != EventType::Scalar) {
    }
    ASSERT_EQ(e.type, EventType::Scalar) << c.yaml;
    EXPECT_TRUE(e.has_tag) << c.yaml;
    EXPECT_EQ(e.tag_prefix, c.prefix) << c.yaml;
    EXPECT_EQ(e.tag_suffix, c.suffix) << c.yaml;
  }
  EXPECT_FALSE(first_of("5", EventType::Scalar).has_tag);
}

TEST(ParserTags, DirectivesApplyToTheirDocumentOnly) {
  // A "..." ends the directives' scope, so !e! is undeclared in the second document. A handle
  // given twice in one document is refused.
  EXPECT_EQ(error_of("%TAG !e! tag:e.com/\n--- !e!a 1\n...\n--- !e!b 2\n").message, "the handle wasn't declared");
  EXPECT_EQ(error_of("%TAG !e! a:\n%TAG !e! b:\n--- x\n").message,
            "the TAG directive must only be given at most once per handle in the same document");
}

TEST(ParserDirectives, ReservedDirectivesAreIgnoredButNeedTheirMarkers) {
  EXPECT_EQ(scalars_of("%FOO bar baz\n--- x\n").size(), 1u);
  EXPECT_EQ(scalars_of("a\n...\n%FOO\n--- b\n").size(), 2u);
  // After a document's content a directive needs "..." first, and every directive needs "---" after it: a
  // reserved one is not dropped silently.
  EXPECT_EQ(error_of("a: 1\n%foo\n").message, "missing explicit document end marker before directive");
  EXPECT_EQ(error_of("%FOO\n").message, "did not find expected <document start>");
}

// Only the major version is checked: 1.1 and 1.3 pass and 2.0 is refused.
TEST(ParserDirectives, YamlVersion) {
  EXPECT_EQ(scalars_of("%YAML 1.1\n--- x\n").size(), 1u);
  EXPECT_EQ(scalars_of("%YAML 1.3\n--- x\n").size(), 1u);
  EXPECT_EQ(error_of("%YAML 2.0\n--- x\n").message, "unsupported YAML major version");
  EXPECT_EQ(error_of("%YAML 1.2\n%YAML 1.2\n--- x\n").message, "duplicate version directive");
  // A "%" line inside a top-level plain scalar is content, not a directive.
  std::vector<std::string> values;
  scalars_of("a\n%YAML 1.2\n", &values);
  // The two lines fold into one plain scalar, with the line break turned into a space.
  EXPECT_EQ(values, std::vector<std::string>{"a %YAML 1.2"});
}

// Each scalar reports its chomping indicator as written. A plain scalar, which has no indicator,
// reports Clip.
TEST(ParserScalars, ChompingIndicatorAsWritten) {
  struct Case {
    const char* yaml;
    Chomping chomping;
    const char* value;
  };
  // With an indentation indicator of 2, content indented by three spaces keeps one space, giving "
  // a". For "- >1-", the indicator sets the content indent to 1, so the second of the two spaces
  // stays.
  const Case cases[] = {
      {"|-\n a\n\n", Chomping::Strip, "a"},
      {"|\n a\n\n", Chomping::Clip, "a\n"},
      {">+\n a\n b\n\n", Chomping::Keep, "a b\n\n"},
      {"|2-\n   a\n", Chomping::Strip, " a"},
      {"|+2\n   a\n", Chomping::Keep, " a\n"},
      {"- >1-\n  a\n", Chomping::Strip, " a"},
      {"plain", Chomping::Clip, "plain"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> values;
    const std::vector<Event> s = scalars_of(c.yaml, &values);
    ASSERT_EQ(s.size(), 1u) << c.yaml;
    EXPECT_EQ(s[0].chomping, c.chomping) << c.yaml;
    EXPECT_EQ(values[0], c.value) << c.yaml;
  }
}

// Each style reports its value fully decoded: escapes resolved, quotes undoubled and line breaks
// folded.
TEST(ParserScalars, FullyDecoded) {
  struct Case {
    const char* yaml;
    ScalarStyle style;
    std::string value;
  };
  // The fifth case shows the folding rules: a single line break becomes a space, an empty line
  // becomes "\n", and a trailing backslash joins lines with no space. A more-indented line in a
  // folded block keeps the line breaks around it.
  const Case cases[] = {
      {R"("a\x41b")", ScalarStyle::DoubleQuoted, "aAb"},
      {R"("a\\nb")", ScalarStyle::DoubleQuoted, "a\\nb"},
      {R"("tab\there\u00e9\U0001F600\ud83d\ude00")", ScalarStyle::DoubleQuoted,
       "tab\there\xC3\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {R"("\0\a\b\v\f\r\e\ \"\/\N\_\L\P")", ScalarStyle::DoubleQuoted,
       std::string("\0\a\b\v\f\r\x1B \"/\xC2\x85\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9", 20)},
      {"\"folded\n  line\n\n  para \\\n  joined\"", ScalarStyle::DoubleQuoted, "folded line\npara joined"},
      {"'it''s'", ScalarStyle::SingleQuoted, "it's"},
      {"'a\\tb'", ScalarStyle::SingleQuoted, "a\\tb"},
      {"'one\n  two  \n\n  three'", ScalarStyle::SingleQuoted, "one two\nthree"},
      {"plain\n  words\n\n  here", ScalarStyle::Plain, "plain words\nhere"},
      {">\n folded\n text\n\n  kept\n next\n", ScalarStyle::Folded, "folded text\n\n kept\nnext\n"},
      {"|\n literal\n  text\n", ScalarStyle::Literal, "literal\n text\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> values;
    const std::vector<Event> s = scalars_of(c.yaml, &values);
    ASSERT_EQ(s.size(), 1u) << c.yaml;
    EXPECT_EQ(s[0].style, c.style) << c.yaml;
    EXPECT_EQ(values[0], c.value) << c.yaml;
  }
}

// Ten scalars: five keys and five values. A value counts as a view if its bytes lie inside text's
// buffer. The block scalar's "one line\n" counts because its line break also stands in the input.
TEST(ParserScalars, VerbatimValuesAreViewsIntoTheInput) {
  const std::string text = "key: some words\nq: 'single quoted'\nd: \"no escapes\"\nl: |\n  one line\ne: \"esc\\n\"\n";
  auto inside = [&](std::string_view v) {
    return v.data() >= text.data() && v.data() + v.size() <= text.data() + text.size();
  };
  std::vector<bool> views;
  Parser parser(text);
  Event event;
  while (parser.next(event)) {
    if (event.type == EventType::Scalar) views.push_back(inside(event.value));
  }
  // Plain, quoted and one-line block scalars stand verbatim in the input;
  // only the escaped "esc\n" had to be decoded.
  const std::vector<bool> expected = {true, true, true, true, true, true, true, true, true, false};
  EXPECT_EQ(views, expected);
}

// Line counts from 1 and column from 0. In "a: b: c", column 4 is the second colon. In "[a",
// column 2 is the end of the input. Escape errors point at the backslash, column 1.
TEST(ParserErrors, MessagesAndMarks) {
  struct Case {
    const char* yaml;
    const char* message;
    std::size_t line;
    std::size_t column;
  };
  const Case cases[] = {
      {"[a", "unexpected EOF while parsing a flow sequence", 1, 2},
      {"{a: 1", "unexpected EOF while parsing a flow mapping", 1, 5},
      {"a: b: c", "mapping values are not allowed in this context", 1, 4},
      {"key: - a", "block sequence entries are not allowed in this context", 1, 5},
      {"\"abc", "unclosed quote", 1, 0},
      {"\"\\q\"", "while parsing a quoted scalar, found unknown escape character", 1, 1},
      {"\"\\x4\"", "while parsing a quoted scalar, did not find expected hexadecimal number", 1, 1},
      {"\"\\ud800\"", "while parsing a quoted scalar, found high surrogate without following low surrogate", 1, 1},
      {"\"\\udc00\"", "while parsing a quoted scalar, found unpaired low surrogate", 1, 1},
      {"!e!x a", "the handle wasn't declared", 1, 0},
      {"a:\n\tb: c", "tab cannot be used as indentation", 2, 0},
      {"- a\nb", "simple key expected ':'", 2, 0},
      {"[a]\nb", "did not find expected <document start>", 2, 0},
      {"a: 1\n%YAML 1.2\n---\n", "missing explicit document end marker before directive", 2, 0},
      {"... x", "invalid content after document end marker", 1, 3},
      {"a: |0\n x", "while scanning a block scalar, found an indentation indicator equal to 0", 1, 4},
      {"@x", "unexpected character: `@'", 1, 0},
      {"[-]", "plain scalar cannot start with '-' followed by ,[]{}", 1, 1},
      {"&", "while scanning an anchor or alias, did not find expected alphabetic or numeric character", 1, 0},
  };
  for (const Case& c : cases) {
    const ParseError error = error_of(c.yaml);
    EXPECT_EQ(error.message, c.message) << c.yaml;
    EXPECT_EQ(error.mark.line, c.line) << c.yaml;
    EXPECT_EQ(error.mark.column, c.column) << c.yaml;
  }
}

// Characters YAML text cannot hold as they are: refused where they stand, in every context, on both input paths
// (chunks of one and three bytes split the multi-byte ones).
TEST(ParserCharacters, ForbiddenCharactersAreRefusedWhereTheyStand) {
  struct Case {
    std::string yaml;
    const char* message;
    std::size_t line;
    std::size_t column;
  };
  // The messages are built once here. The cases hold their c_str() pointers, and these strings
  // outlive both arrays.
  const std::string bell = "found character U+0007, which YAML text cannot hold";
  const std::string del = "found character U+007F, which YAML text cannot hold";
  const std::string bom = "found a byte order mark inside a document";
  const Case cases[] = {
      {"a: x\ay", bell.c_str(), 1, 4},
      {"a: \"x\ay\"", bell.c_str(), 1, 5},
      {"a: 'x\ay'", bell.c_str(), 1, 5},
      {"a: 1 # x\ay", bell.c_str(), 1, 8},
      {"k\a: 1", bell.c_str(), 1, 1},
      {"a: |\n  x\n  y\az\n", bell.c_str(), 3, 3},
      {"&a\ab x", bell.c_str(), 1, 2},
      {"%FOO \a\n--- x", bell.c_str(), 1, 5},
      {"a: \a", bell.c_str(), 1, 3},
      {std::string("a: b\0c", 6), "found character U+0000, which YAML text cannot hold", 1, 4},
      {"a: \x1b[0m", "found character U+001B, which YAML text cannot hold", 1, 3},
      {"a: x\x7f", del.c_str(), 1, 4},
      {"[x\x7f]", del.c_str(), 1, 2},
      {"# \x7f\n", del.c_str(), 1, 2},
      {"a: |\n  \xc2\x80\n", "found character U+0080, which YAML text cannot hold", 2, 2},
      {"a: \xc3\xa9\xc2\x9f", "found character U+009F, which YAML text cannot hold", 1, 4},
      {"a: \xef\xbf\xbe", "found character U+FFFE, which YAML text cannot hold", 1, 3},
      {"# \xef\xbf\xbf", "found character U+FFFF, which YAML text cannot hold", 1, 2},
      {"--- \xef\xbb\xbf" "a: 1\n", bom.c_str(), 1, 4},
      {"---\n\xef\xbb\xbf" "a: 1\n", bom.c_str(), 2, 0},
      {"a: 1\n\xef\xbb\xbf" "b: 2\n", bom.c_str(), 2, 0},
      {"a: x\xef\xbb\xbfy\n", bom.c_str(), 1, 4},
      {"--- a\n\xef\xbb\xbf b\n", bom.c_str(), 2, 0},
      {"[a,\n\xef\xbb\xbf b]\n", bom.c_str(), 2, 0},
      {"a: !<!> x", "while scanning a verbatim tag, found neither a local tag nor a URI", 1, 3},
      {"a: !<$:?> x", "while scanning a verbatim tag, found neither a local tag nor a URI", 1, 3},
      {"a: !<tag:x%4> x", "while parsing a tag, found an invalid escape sequence", 1, 10},
      {"%TAG !e! tag:%zz\n--- !e!x a", "while parsing a tag, found an invalid escape sequence", 1, 13},
  };
  // Long runs of other scripts, the character past their first 16 bytes.
  std::string accents;
  // Twenty two-byte characters make a 40-byte run, past the 16-byte scans. Columns count
  // characters, so "a: " plus 20 plus "x" puts the forbidden character at column 24.
  for (int i = 0; i < 20; ++i) accents += "\xc3\xa9";
  const Case long_cases[] = {
      {"a: " + accents + "x\x7f", del.c_str(), 1, 24},
      {"# " + accents + "\xef\xbc\x9a\xc2\xa9\xef\xbf\xbe", "found character U+FFFE, which YAML text cannot hold", 1, 24},
      {"a: |\n  " + accents + "\n  " + accents + "\xc2\x85\xc2\x81\n", "found character U+0081, which YAML text cannot hold", 3, 23},
  };
  // Checks the message and position on the whole text, then requires chunks of 1, 3 and 7 bytes to
  // give the same full transcript.
  auto check = [](const Case& c) {
    const Transcript whole = record_text(c.yaml);
    ASSERT_TRUE(whole.error.has_value()) << c.yaml;
    EXPECT_EQ(whole.error->message, c.message) << c.yaml;
    EXPECT_EQ(whole.error->mark.line, c.line) << c.yaml;
    EXPECT_EQ(whole.error->mark.column, c.column) << c.yaml;
    for (const std::size_t chunk : {1u, 3u, 7u}) EXPECT_EQ(record_chunks(c.yaml, chunk).full(), whole.full()) << c.yaml;
  };
  for (const Case& c : cases) check(c);
  for (const Case& c : long_cases) check(c);
}

// What stays valid: escapes of those characters, NEL, tabs, the raw characters inside quotes, byte-order marks that
// open a document prefix, and URIs and local tags written verbatim.
TEST(ParserCharacters, PrintableTextAndDocumentPrefixesStayValid) {
  // Each text must parse with no error, and the 1- and 3-byte chunked transcripts must match the
  // whole text.
  const char* const texts[] = {
      "a: \"\\a\\x07\\x7f\\u0080\\ufeff\\uffff\"",
      "a: x\xc2\x85y\n# \xc2\x85\n",
      "a: \"\x7f\xc2\x80\xef\xbf\xbe\xef\xbb\xbf\"\nb: '\x7f\xc2\x9f'\n",
      "a: x\ty\n# c\td\nb: |\n  x\ty\n",
      "\xef\xbb\xbf" "a: 1\nb: 2\n",
      "\xef\xbb\xbf---\na: 1\n",
      "a: 1\n...\n\xef\xbb\xbf" "b: 2\n",
      "a: 1\n\xef\xbb\xbf---\nb: 2\n",
      "a: 1\n\xef\xbb\xbf# comment\n\n---\nb: 2\n",
      "a: 1\n...\n\xef\xbb\xbf%YAML 1.2\n---\nb: 2\n",
      "--- a\n\xef\xbb\xbf--- b\n--- |\nc\n\xef\xbb\xbf--- d\n",
      "a: !<tag:yaml.org,2002:str> x\nb: !<!local> y\nc: !<tag:x%41> z\nd: !e%21 w\n",
      // other scripts, with the first bytes of the forbidden characters in other characters
      "a: \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xef\xbc\x9a\xc2\xa9\xc2\xa0\xef\xbf\xbd\n"
      "# \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xef\xbc\x9a\xc2\xa9\n"
      "b: |\n  \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xc2\xbf\xef\xbb\xbe\n",
  };
  for (const char* text : texts) {
    const Transcript whole = record_text(text);
    EXPECT_FALSE(whole.error.has_value()) << text << ": " << whole.error->description();
    for (const std::size_t chunk : {1u, 3u}) EXPECT_EQ(record_chunks(text, chunk).full(), whole.full()) << text;
  }
}

// A byte-order mark at the start is not part of the first line: columns count from after it.
TEST(ParserCharacters, LeadingByteOrderMarkIsSkipped) {
  // The second text uses CRLF line ends and must give the same transcript. The key sits at byte 3,
  // after the three-byte mark, yet at column 0.
  for (const char* text : {"\xef\xbb\xbf" "a: 1\nb: 2\n", "\xef\xbb\xbf" "a: 1\r\nb: 2\r\n"}) {
    const Transcript t = record_text(text);
    ASSERT_FALSE(t.error.has_value()) << text;
    EXPECT_EQ(t.text(), "+STR\n+DOC\n+MAP\n=VAL :a\n=VAL :1\n=VAL :b\n=VAL :2\n-MAP\n-DOC\n-STR\n");
    const Event key = first_of(text, EventType::Scalar);
    EXPECT_EQ(key.start.offset, 3u);
    EXPECT_EQ(key.start.column, 0u);
  }
}

// A block scalar that ends the input without a line break still ends its last line with one, as chomping says.
TEST(ParserScalars, BlockScalarAtTheEndOfTheInput) {
  struct Case {
    const char* yaml;
    const char* value;
  };
  // In "a:\n  b: |2\n     x", the mapping sits at indent 2 and the indicator adds 2, so content
  // starts at column 4 and the fifth space is kept: " x\n".
  const Case cases[] = {
      {"a: |\n  x", "x\n"},         {"a: >\n  x\n  y", "x y\n"},  {"a: |+\n  x", "x\n"},
      {"a: |-\n  x", "x"},          {"a: |\r\n  x", "x\n"},       {"a: >+\r\n  x\r\n\r\n  ", "x\n\n\n"},
      {"- a\n- |\n  x", "x\n"},     {"a:\n  b: |2\n     x", " x\n"}, {"- - >-\n    x\n    y", "x y"},
      {"--- |\n x\n y", "x\ny\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> values;
    const std::vector<Event> s = scalars_of(c.yaml, &values);
    ASSERT_FALSE(values.empty()) << c.yaml;
    EXPECT_EQ(values.back(), c.value) << c.yaml;
    // The chunked paths must also agree with the whole text on each of these inputs.
    for (const std::size_t chunk : {1u, 3u}) EXPECT_EQ(record_chunks(c.yaml, chunk).full(), record_text(c.yaml).full());
  }
}

TEST(ParserErrors, RenderedDescription) {
  const ParseError error = error_of("x: [a,\n  b");
  EXPECT_EQ(error.description(), "unexpected EOF while parsing a flow sequence at char 10 line 2 column 4");
}

TEST(ParserApi, PushHelperFeedsEveryEventAndCanStop) {
  std::vector<EventType> types;
  auto record_types = [&](const Event& e) { types.push_back(e.type); };
  // A callback that returns nothing receives every event. A falsy result means parsing ended
  // without an error.
  EXPECT_FALSE(parse("[1, 2]", record_types));
  const std::vector<EventType> expected = {EventType::StreamStart, EventType::DocumentStart, EventType::SequenceStart,
                                           EventType::Scalar,      EventType::Scalar,        EventType::SequenceEnd,
                                           EventType::DocumentEnd, EventType::StreamEnd};
  EXPECT_EQ(types, expected);

  int calls = 0;
  auto stop_at_once = [&](const Event&) {
    ++calls;
    return false;
  };
  // A callback that returns false stops parsing after its first call, and the stop is not reported
  // as an error.
  EXPECT_FALSE(parse("a: 1", stop_at_once));
  EXPECT_EQ(calls, 1);

  auto ignore = [](const Event&) {};
  // A parse error comes back as the result, after the callback has seen the events before it.
  const auto error = parse("[", ignore);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "unexpected EOF while parsing a flow sequence");
}

TEST(ParserApi, ResetReusesTheParser) {
  Parser parser("a: [1");
  Event event;
  while (parser.next(event)) {
  }
  // After an error, finished() is true. reset() then parses new text with the same parser, and
  // next() returns false again once the new stream has ended.
  EXPECT_NE(parser.error(), nullptr);
  EXPECT_TRUE(parser.finished());
  parser.reset("b: 2");
  std::vector<std::string> lines;
  while (parser.next(event)) lines.push_back(suite_line(event));
  EXPECT_EQ(parser.error(), nullptr);
  const std::vector<std::string> expected = {"+STR", "+DOC", "+MAP", "=VAL :b", "=VAL :2", "-MAP", "-DOC", "-STR"};
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(parser.next(event));
}

TEST(ParserApi, EmptyInput) {
  // An empty input yields only the stream start and end, with no document, on both the whole-text
  // and 1-byte chunked paths.
  EXPECT_EQ(record_text("").lines, (std::vector<std::string>{"+STR", "-STR"}));
  EXPECT_EQ(record_chunks("", 1).lines, (std::vector<std::string>{"+STR", "-STR"}));
}

}  // namespace
}  // namespace velmo::events::testing
