/*
 * Tests needs_quotes, which decides whether a string must be written quoted to read back as the
 * same string. It answers true for text that a core-schema or YAML 1.1 reader would take as null,
 * a boolean, a number, a timestamp or the value and merge indicators. It also answers true for
 * text with spaces at either end and for characters not allowed plain, such as controls, line and
 * paragraph separators and noncharacters. Indicator characters are left to the plain writer, and
 * malformed UTF-8 is expected to give false.
 */
#include "emit/needs_quotes.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

namespace velmo {
namespace {

using Texts = std::initializer_list<std::string_view>;

TEST(NeedsQuotes, TextsThatWouldReadBackAsAnotherType) {
  // The empty text reads as null, so it needs quotes too; 9223372036854775807, the largest int64,
  // is an integer in any schema.
  for (std::string_view text : Texts{"", "~", "null", "NULL", "true", "False", "1", "-7", "+5", "017", "0x1F", "0o17",
                                "1.5", "1e3", ".5", "1.", ".inf", "-.INF", "inf", "nan", "NaN", " 1", "1\n",
                                "\xC2\xA0true", "9223372036854775807"}) {
    EXPECT_TRUE(needs_quotes(text)) << '"' << text << '"';
  }
}

TEST(NeedsQuotes, SpacesAtEitherEndAndUnprintableCharacters) {
  // The text holding a NUL is built with an explicit length of 3, since a C-string literal would
  // end at the NUL.
  for (std::string_view text : Texts{" ", " a", "a ", "a\tb", "\ta", "a\nb", "a\rb", std::string_view("a\0b", 3), "\x01",
                                "\x1F", "\x7F", "a\xC2\x80", "\xC2\x85x", "x\xC2\x9F", "a\xC2\xA0" "b",
                                "a\xEF\xBB\xBF", "\xEF\xBF\xBE", "x\xEF\xBF\xBFy", "\xF0\x9F\xBF\xBE",
                                "\xF0\x9F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBE"}) {
    EXPECT_TRUE(needs_quotes(text)) << '"' << text << '"';
  }
}

TEST(NeedsQuotes, TextsThatYaml11ReadersTakeForOtherTypes) {
  // Booleans in any case, numbers with '_', base prefixes or base 60, integers of any size, timestamps, and the
  // value and merge indicators.
  for (std::string_view text : Texts{"yes", "Yes", "YES", "yEs", "no", "NO", "on", "On", "off", "OFF", "y", "Y", "n",
                                "N", "tRUE", "fAlse", "=", "<<", "1_000", "-1_0", "0b101", "+0b1", "0B1", "0o17",
                                "0x_1F", "1:20", "-1:20:30", "190:20:30.15", "1_0e5", "1E+5", ".5_0", "1.0_5",
                                "+.inf", "+.Inf", "9223372036854775808", "-99999999999999999999", "0_", "._5", "-._5",
                                "2001-12-14", "2001-1-4", "2001-12-14t21:59:43.10-05:00",
                                "2001-12-14 21:59:43.10 -5", "2001-12-15T02:59:43.1Z", "2001-12-14 2:59:43"}) {
    EXPECT_TRUE(needs_quotes(text)) << '"' << text << '"';
  }
}

TEST(NeedsQuotes, LineAndParagraphSeparatorsAreNotPlain) {
  for (std::string_view text : Texts{"a\xE2\x80\xA8" "b", "\xE2\x80\xA9", "a\xC2\x85"}) {
    EXPECT_TRUE(needs_quotes(text)) << '"' << text << '"';
  }
}

TEST(NeedsQuotes, OrdinaryStringsStayPlain) {
  // Indicators are the plain writer's business; texts near the typed ones that no reader types stay plain.
  for (std::string_view text : Texts{"a", "hello world", "yesterday", "non", "onward", "yess", "nope", "a: b", "#x",
                                "- a", "[a]", "nUll", "=x", "<<<", "<", "0b", "0b2", "0x", "0xg", "1.2.3",
                                "192.168.1.1", "1:2:", "1:abc", "1e", "1.5e+", "2001-12-14 is a date",
                                "2001-12-14T", "2001-12-14 1:2", "20011-12-14", "h\xC3\xA9llo",
                                "\xE6\x97\xA5\xE6\x9C\xAC", "\xC2\xA1", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80",
                                "\xEF\xBF\xBD\xEF\xBF\xBC", "\xF0\x9F\xBF\xBD", "tab\\t", "_1", "-", "+", "."}) {
    EXPECT_FALSE(needs_quotes(text)) << '"' << text << '"';
  }
}

TEST(NeedsQuotes, MalformedUtf8NeverReadsPastTheEnd) {
  // Each text stops partway through a multi-byte sequence or holds a stray continuation or invalid
  // byte, and false is expected for each.
  for (std::string_view text : Texts{"\xC3", "a\xE2\x80", "\xF0\x9F\x98", "\xFF", "\x80" "abc"}) {
    EXPECT_FALSE(needs_quotes(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace velmo
