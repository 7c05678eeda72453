/*
 * Tests read_json, which parses JSON text into a Node tree; most cases compare the YAML that the
 * default serializer writes from that tree. Integers keep all their digits at any size, object
 * members come out sorted by key bytes with the last duplicate kept, and strings must be valid
 * UTF-8 with surrogates only in pairs. Errors carry a message ending in a one-based line and
 * column. Nesting deeper than kJsonMaxNesting fails with an error, even at a million open
 * brackets.
 */
#include "emit/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "serializer/serializer.hpp"

namespace velmo {
namespace {

// The YAML text of a JSON input, through the tree serializer with its defaults.
std::string yaml_of(std::string_view json) {
  auto read = read_json(json);
  // A read error comes back as text, so one table can expect either YAML or an error message.
  if (auto* error = std::get_if<JsonError>(&read)) return "error: " + error->message;
  auto text = serialize(std::get<Node>(read));
  // std::get throws if serialize returns its other alternative, which fails the test.
  return std::get<std::string>(text);
}

std::string error_of(std::string_view json) {
  auto read = read_json(json);
  if (auto* error = std::get_if<JsonError>(&read)) return error->message;
  // A sentinel that no reader message equals, so EXPECT_NE against it means some error was raised.
  return "no error";
}

TEST(JsonReader, ScalarsAndCollections) {
  struct Case {
    const char* json;
    const char* yaml;
  };
  const Case cases[] = {
      {"null", "null\n"},
      {"true", "true\n"},
      {" false \r\n\t", "false\n"},
      {"-42", "-42\n"},
      {"9223372036854775807", "9223372036854775807\n"},
      {"-9223372036854775808", "-9223372036854775808\n"},
      // Beyond the signed range: all the digits, still an integer.
      {"18446744073709551615", "18446744073709551615\n"},
      {"18446744073709551616", "18446744073709551616\n"},
      {"-9223372036854775809", "-9223372036854775809\n"},
      {"[123456789012345678901234567890]", "- 123456789012345678901234567890\n"},
      {"1.0", "1.0\n"},
      {"1.5", "1.5\n"},
      {"1e20", "100000000000000000000.0\n"},
      {"-0.0", "-0.0\n"},
      {"\"plain words\"", "plain words\n"},
      {"\"true\"", "\"true\"\n"},
      {"\"12\"", "\"12\"\n"},
      {"\"\"", "\"\"\n"},
      {"\"a: b\"", "\"a: b\"\n"},
      {"\"tab\\there\"", "\"tab\\there\"\n"},
      {"\"\\u00e9t\\u00e9\"", "\xC3\xA9t\xC3\xA9\n"},
      {"[]", "[]\n"},
      {"{}", "{}\n"},
      {"[1, [2, 3], {\"k\": null}]", "- 1\n-\n  - 2\n  - 3\n- k: null\n"},
      {"{\"a\": {\"b\": [true]}}", "a:\n  b:\n    - true\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(yaml_of(c.json), c.yaml) << c.json;
}

TEST(JsonReader, MembersSortedByKeyBytesLastDuplicateWins) {
  EXPECT_EQ(yaml_of(R"({"b": 1, "a": 2})"), "a: 2\nb: 1\n");
  // Ordering is by bytes: the empty key comes first, "10" before "9" because '1' < '9', and "B"
  // (0x42) before "b" (0x62).
  EXPECT_EQ(yaml_of(R"({"b": 1, "B": 2, "10": 3, "9": 4, "": 5})"), "\"\": 5\n\"10\": 3\n\"9\": 4\nB: 2\nb: 1\n");
  EXPECT_EQ(yaml_of(R"({"a": 1, "b": 2, "a": 3})"), "a: 3\nb: 2\n");
  // Members of nested objects are sorted on their own, and an inner object's members do not leak outward.
  EXPECT_EQ(yaml_of(R"({"z": {"y": 1, "x": {"w": 0}}, "a": [{"d": 1, "c": 2}]})"),
            "a:\n  - c: 2\n    d: 1\nz:\n  x:\n    w: 0\n  \"y\": 1\n");
}

TEST(JsonReader, ManyMembersStayDistinct) {
  std::string json = "{";
  // Keys k99 down to k0 get values 0 to 99, then k5 is given a second time: 101 members, 100
  // distinct keys. Sorted, k0 comes first with value 99.
  for (int i = 0; i < 100; ++i) json += (i ? ",\"k" : "\"k") + std::to_string(99 - i) + "\":" + std::to_string(i);
  json += ",\"k5\":\"last\"}";
  auto read = read_json(json);
  ASSERT_TRUE(std::holds_alternative<Node>(read));
  const Node& root = std::get<Node>(read);
  ASSERT_EQ(root.size(), 100u);
  EXPECT_EQ(root.pairs()[0].key().value().view(), "k0");
  EXPECT_EQ(root.pairs()[0].value().value().view(), "99");
  const Node* last = root.pairs().find(Node::scalar(SharedText::copy_of("k5")));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->value().view(), "last");
}

TEST(JsonReader, ErrorsCarryDescriptionAndPosition) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Columns count from one. An EOF error points one past the last character, so "[1," with three
  // characters reports column 4; an out-of-range number points at its first character.
  const Case cases[] = {
      {"[1] x", "trailing characters at line 1 column 5"},
      {"[1]\n\n  x", "trailing characters at line 3 column 3"},
      {"", "EOF while parsing a value at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"[x]", "expected value at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 4"},
      {"1e999", "number out of range at line 1 column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.json), c.message) << c.json;
}

TEST(JsonReader, NulByteIsNotTheEndOfInput) {
  using namespace std::string_view_literals;
  // The NUL at offset 3 is read as a character, not as the end, so trailing characters are
  // reported at column 4.
  EXPECT_EQ(error_of("[1]\0 junk"sv), "trailing characters at line 1 column 4");
  EXPECT_NE(error_of("\"a\0b\""sv), "no error");
}

TEST(JsonReader, InvalidUtf8InStringFails) { EXPECT_NE(error_of("\"\xFF\""), "no error"); }

// No text may hold a surrogate: a lone one fails in values and keys alike; pairs and U+D7FF (bytes ED 9F BF) stay.
TEST(JsonReader, LoneSurrogateEscapesFail) {
  for (const char* json : {R"("\udc00x")", R"("a\udfff")", R"({"\udc00": 1})", R"(["ok", "\ude00"])"}) {
    EXPECT_EQ(error_of(json).rfind("lone trailing surrogate in hex escape at line 1 column ", 0), 0u) << json;
  }
  // A high surrogate with no low one after it is a lone leading surrogate. The pair D83D DE00
  // decodes to one four-byte UTF-8 character.
  EXPECT_EQ(error_of(R"("\ud800")").rfind("lone leading surrogate in hex escape", 0), 0u);
  EXPECT_EQ(yaml_of(R"("\ud83d\ude00")"), "\xF0\x9F\x98\x80\n");
  EXPECT_EQ(yaml_of(R"("\ud7ff")"), "\xED\x9F\xBF\n");
}

TEST(JsonReader, NestingLimitWithoutRecursion) {
  // Exactly kJsonMaxNesting levels load; one more level fails.
  const std::string ok = std::string(kJsonMaxNesting, '[') + std::string(kJsonMaxNesting, ']');
  EXPECT_TRUE(std::holds_alternative<Node>(read_json(ok)));
  const std::string deep = std::string(kJsonMaxNesting + 1, '[') + std::string(kJsonMaxNesting + 1, ']');
  EXPECT_EQ(error_of(deep).rfind("recursion limit exceeded at line 1 column ", 0), 0u) << error_of(deep);
  // Hostile depth fails fast at the limit rather than exhausting the stack.
  EXPECT_NE(error_of(std::string(1'000'000, '[')), "no error");
  EXPECT_NE(error_of(std::string(500'000, '{') ), "no error");
}

}  // namespace
}  // namespace velmo
