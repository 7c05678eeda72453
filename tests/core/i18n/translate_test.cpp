/*
 * Checks the message catalog and its entry points: rendering a key with named arguments in each
 * supported language, the presence of every listed key in every language, what a missing key or an
 * unknown language renders as, the fall-back through shorter language tags, and the placeholder
 * rules of fill_placeholders. set_language changes process-wide state, so the fixture puts English
 * back after each test, while translate_in is handed its language directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/catalog.hpp"
#include "i18n/language.hpp"
#include "i18n/translate.hpp"

namespace velmo::i18n {
namespace {

// Restores English after each test: the process language is global.
class TranslateTest : public ::testing::Test {
 protected:
  void TearDown() override { set_language("en"); }
};

TEST_F(TranslateTest, RendersEachLanguageWithArguments) {
  struct Case {
    const char* lang;
    const char* expected;
  };
  // Each case renders the same key with the same two arguments, so a difference between languages
  // can only come from the catalog text.
  const Case cases[] = {
      {"en", "Index 5 out of range (len=3)"},
      {"zh-CN", "索引 5 超出范围（长度=3）"},
      {"ja-JP", "インデックス 5 は範囲外です（長さ=3）"},
      {"ko-KR", "인덱스 5(이)가 범위를 벗어났습니다 (길이=3)"},
  };
  for (const Case& c : cases) {
    // ASSERT rather than EXPECT: if the language could not be set, the comparison below would
    // check whichever language happened to be current.
    ASSERT_TRUE(set_language(c.lang));
    EXPECT_EQ(translate("index-out-of-range", {{"index", "5"}, {"len", "3"}}), c.expected) << c.lang;
  }
}

TEST_F(TranslateTest, EveryKeyExistsInEveryLanguage) {
  // The key list is written out here, so a key added to the catalog is checked only once it is
  // listed; each listed key must resolve in every entry of kSupportedLanguages.
  const char* keys[] = {"at-line-column", "cannot-descend", "cannot-descend-into-scalar", "cannot-rename-complex-key",
                        "cannot-rename-root", "create-needs-mapping", "duplicate-key", "edit-error",
                        "expected-readable", "expected-single-document", "expected-str-or-bytes", "expected-writable",
                        "file-not-found", "file-read-error", "file-write-error", "index-not-integer",
                        "index-out-of-range", "index-out-of-range-edit", "invalid-encoding", "invalid-utf8",
                        "json-parse-error", "key-not-found", "key-not-string", "max-depth-exceeded", "missing-path",
                        "not-a-sequence", "not-subscriptable", "path-error", "recursive-alias",
                        "unsupported-language", "unsupported-type", "yaml-parse-error", "yaml-serialize-error"};
  for (std::string_view lang : kSupportedLanguages) {
    for (const char* key : keys) EXPECT_TRUE(catalog_text(lang, key).has_value()) << lang << " " << key;
  }
  // catalog_text yields nullopt both for a key that no language has and for a language the catalog
  // lacks.
  EXPECT_FALSE(catalog_text("en", "no-source-to-reparse").has_value());
  EXPECT_FALSE(catalog_text("fr", "duplicate-key").has_value());
}

TEST_F(TranslateTest, MissingKeyRendersAsTheKeyInEveryLanguage) {
  for (std::string_view lang : kSupportedLanguages) {
    ASSERT_TRUE(set_language(lang));
    // A missing key renders as the key itself in every language rather than failing, so the caller
    // still has readable text.
    EXPECT_EQ(translate("no-source-to-reparse"), "no-source-to-reparse");
  }
}

TEST_F(TranslateTest, FallsBackThroughShorterLanguageForms) {
  // "ja-JP-x-foo" -> "ja-JP-x" -> "ja-JP": the trailing "-x" is dropped on the way.
  EXPECT_EQ(translate_in("ja-JP-x-foo", "not-a-sequence"), "ノードはシーケンスではありません");
  EXPECT_EQ(translate_in("zh-CN-extra", "not-a-sequence"), "节点不是序列");
  // No fall-back to English: an unknown language gives the key.
  EXPECT_EQ(translate_in("fr-FR", "not-a-sequence"), "not-a-sequence");
  // A bare "ja" is not widened to "ja-JP": the fall-back only drops trailing segments, and with no
  // English default the result is the key.
  EXPECT_EQ(translate_in("ja", "not-a-sequence"), "not-a-sequence");
}

TEST(FillPlaceholders, Rules) {
  struct Case {
    const char* text;
    std::vector<MessageArg> args;
    const char* expected;
  };
  // Each placeholder is replaced in one pass from the argument of the same name; for example
  // "%{a}" with a="%{b}" yields "%{b}" even though b is given, because inserted text is never
  // rescanned.
  const Case cases[] = {
      // No arguments: the text is unchanged, placeholders included.
      {"duplicate key: %{key}", {}, "duplicate key: %{key}"},
      // An unnamed placeholder stays; an unused argument is ignored.
      {"%{a} and %{b}", {{"a", "1"}, {"c", "3"}}, "1 and %{b}"},
      // Inserted values are not scanned again.
      {"%{a}", {{"a", "%{b}"}, {"b", "no"}}, "%{b}"},
      {"%{a}%{a}", {{"a", "x"}}, "xx"},
      // An unclosed placeholder is plain text.
      {"50%{ done", {{"a", "x"}}, "50%{ done"},
      {"%{}", {{"", "empty"}}, "empty"},
  };
  // The text is streamed on failure because the cases have no separate names.
  for (const Case& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.args), c.expected) << c.text;
}

}  // namespace
}  // namespace velmo::i18n
