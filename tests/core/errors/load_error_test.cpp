#include <gtest/gtest.h>

#include "errors/load_error.hpp"
#include "i18n/language.hpp"

namespace velmo {
namespace {

TEST(LoadErrorConversion, ClassAndEnglishText) {
  struct Case {
    LoadError error;
    std::uint64_t max_depth;
    ErrorClass cls;
    const char* text;
  };
  const Case cases[] = {
      {LoadError::duplicate_key("a"), 1000, ErrorClass::YamlDuplicateKeyError, "duplicate key: a"},
      {LoadError::depth_exceeded(), 1000, ErrorClass::YamlMaxDepthError, "Maximum YAML depth exceeded (max=1000)"},
      {LoadError::depth_exceeded(), 5, ErrorClass::YamlMaxDepthError, "Maximum YAML depth exceeded (max=5)"},
      {LoadError::parse("YAML parse error: unexpected eof at char 3 line 1 column 4"), 1000,
       ErrorClass::YamlParseError, "YAML parse error: unexpected eof at char 3 line 1 column 4"},
      // A key holding placeholder syntax is inserted verbatim.
      {LoadError::duplicate_key("%{key}"), 1000, ErrorClass::YamlDuplicateKeyError, "duplicate key: %{key}"},
      {LoadError::duplicate_key("a", TextPosition{3, 7}), 1000, ErrorClass::YamlDuplicateKeyError,
       "duplicate key: a at line 3 column 7"},
      {LoadError::merge_limit(1234), 1000, ErrorClass::YamlParseError,
       "YAML parse error: merge keys would copy or visit more than 1234 nodes"},
  };
  for (const Case& c : cases) {
    Error e = to_error(c.error, c.max_depth);
    EXPECT_EQ(e.error_class(), c.cls);
    EXPECT_EQ(e.render(), c.text);
  }
}

TEST(LoadErrorConversion, RenderedInTheLanguageCurrentWhenRendered) {
  Error e = to_error(LoadError::duplicate_key("a"), 1000);
  std::string before = e.render();
  ASSERT_TRUE(i18n::set_language("ja-JP"));
  std::string after = e.render();
  ASSERT_TRUE(i18n::set_language("en"));
  EXPECT_EQ(before, "duplicate key: a");
  EXPECT_EQ(after, "重複したキー：a");
  EXPECT_EQ(to_error(LoadError::parse("x"), 1).render(), "x");
}

// The position is part of the message, in the language of the rest.
TEST(LoadErrorConversion, ThePositionIsInTheMessagesLanguage) {
  struct Case {
    const char* lang;
    const char* text;
  };
  const Case cases[] = {
      {"en", "duplicate key: a at line 2 column 1"},
      {"zh-CN", "重复的键：a（第 2 行，第 1 列）"},
      {"ja-JP", "重複したキー：a（2 行目、1 列目）"},
      {"ko-KR", "중복된 키: a (2행 1열)"},
  };
  const Error e = to_error(LoadError::duplicate_key("a", TextPosition{2, 1}), 1000);
  for (const Case& c : cases) {
    ASSERT_TRUE(i18n::set_language(c.lang));
    const std::string text = e.render();
    ASSERT_TRUE(i18n::set_language("en"));
    EXPECT_EQ(text, c.text) << c.lang;
  }
}

TEST(TextPositions, LinesAndColumnsFromOneCountingCharacters) {
  struct Case {
    std::string_view text;
    std::size_t offset;
    TextPosition position;
  };
  const Case cases[] = {
      {"abc", 0, {1, 1}},
      {"abc", 2, {1, 3}},
      {"a\nbc", 3, {2, 2}},
      {"a\r\nbc", 4, {2, 2}},        // CR LF is one line break
      {"a\rbc", 2, {2, 1}},           // so is a lone CR
      {"\xC3\xA9\xC3\xA9x", 4, {1, 3}},  // two 2-byte characters before x
      {"\n\n", 2, {3, 1}},
      {"ab", 99, {1, 3}},             // past the end: the end
      {"\xEF\xBB\xBF" "ab", 4, {1, 2}},  // a leading byte order mark takes no column, as in parse errors
      {"a\xEF\xBB\xBF" "b", 4, {1, 3}},  // elsewhere it is a character
  };
  for (const Case& c : cases) EXPECT_EQ(position_at(c.text, c.offset), c.position) << c.text << " @" << c.offset;
  EXPECT_EQ(position_suffix(TextPosition{4, 12}), " at line 4 column 12");
}

// The place an error carries: its position, and the characters before it (a leading mark included, as the
// parser's character index counts it).
TEST(TextPositions, PlacesCountCharactersBefore) {
  struct Case {
    std::string_view text;
    std::size_t offset;
    ErrorPlace place;
  };
  const Case cases[] = {
      {"abc", 2, {1, 3, 2}},
      {"\xC3\xA9\n\xF0\x9F\x98\x80x", 7, {2, 2, 3}},
      {"\xEF\xBB\xBF" "ab", 4, {1, 2, 2}},
      {"ab", 99, {1, 3, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(place_at(c.text, c.offset), c.place) << c.text << " @" << c.offset;
  // A load error's place and document go with the error it raises.
  LoadError e = LoadError::parse("YAML parse error: x", ErrorPlace{2, 3, 7});
  e.document = 4;
  const Error error = to_error(e, 1000);
  EXPECT_EQ(error.place(), (ErrorPlace{2, 3, 7}));
  EXPECT_EQ(error.document(), 4u);
  EXPECT_EQ(to_error(LoadError::depth_exceeded(), 1000).place(), std::nullopt);
}

TEST(ErrorValue, APositionFollowsKeyedAndFixedMessagesBeforeAppendedText) {
  Error keyed = Error::keyed(ErrorClass::YamlDuplicateKeyError, "duplicate-key", {{"key", "k"}});
  keyed.append_position(1, 2).append("!");
  Error fixed = Error::fixed(ErrorClass::ValueError, "text");
  fixed.append_position(3, 4);
  ASSERT_TRUE(i18n::set_language("ko-KR"));
  const std::string keyed_text = keyed.render();
  const std::string fixed_text = fixed.render();
  ASSERT_TRUE(i18n::set_language("en"));
  EXPECT_EQ(keyed_text, "중복된 키: k (1행 2열)!");
  EXPECT_EQ(fixed_text, "text at line 3 column 4");  // a fixed text is English, and so is its position
  EXPECT_EQ(keyed.render(), "duplicate key: k at line 1 column 2!");
}

TEST(ErrorValue, AppendedTextFollowsKeyedAndFixedMessages) {
  Error keyed = Error::keyed(ErrorClass::YamlDuplicateKeyError, "duplicate-key", {{"key", "k"}});
  keyed.append(" at line 1 column 2");
  EXPECT_EQ(keyed.render(), "duplicate key: k at line 1 column 2");
  Error fixed = Error::fixed(ErrorClass::ValueError, "text");
  fixed.append("!");
  EXPECT_EQ(fixed.render(), "text!");
}

TEST(ErrorValue, FixedTextBypassesTheCatalog) {
  Error e = Error::fixed(ErrorClass::YamlTypeError, "duplicate-key");
  EXPECT_TRUE(e.is_fixed());
  EXPECT_EQ(e.render(), "duplicate-key");
}

}  // namespace
}  // namespace velmo
