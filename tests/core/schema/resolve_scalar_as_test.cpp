/*
 * Checks resolve_scalar_as, which reads a text as one requested kind under a schema instead of
 * choosing the kind itself, and returns an empty optional when the text does not fit that kind.
 * Each table row names the kind, the text, and either the expected value or nothing. check_as
 * resolves every row and compares the result through matches. The tests cover Str accepting any
 * text, core reading each kind by its own rules, the narrower JSON and wider YAML 1.1 forms, and
 * failsafe knowing only strings. They also check how classify_tag maps handle-and-suffix pairs to
 * standard tags.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "expect_resolved.hpp"
#include "schema/resolve_scalar.hpp"
#include "schema/standard_tag.hpp"

namespace velmo {
namespace {

using testing::big_;
using testing::bool_;
using testing::Expected;
using testing::float_;
using testing::int_;
using testing::matches;
using testing::null_;
using testing::str_;

constexpr double inf = std::numeric_limits<double>::infinity();

struct AsCase {
  Resolved::Kind kind;
  std::string_view text;
  std::optional<Expected> want;  // nothing: the text is not of the kind
};

// Rows with no wanted value must come back empty; the others must hold a value that matches.
void check_as(const SchemaHandle& schema, const std::vector<AsCase>& cases) {
  for (const AsCase& c : cases) {
    const std::optional<Resolved> got = resolve_scalar_as(schema, c.kind, c.text);
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << "text \"" << c.text << "\"";
      continue;
    }
    // ASSERT returns from check_as, so the remaining rows are skipped after the first missing
    // result, and *got below is only reached when a value exists.
    ASSERT_TRUE(got.has_value()) << "text \"" << c.text << "\"";
    EXPECT_TRUE(matches(*got, *c.want)) << "text \"" << c.text << "\"";
  }
}

// Short aliases keep each table row on one line.
constexpr auto Str = Resolved::Kind::Str;
constexpr auto Int = Resolved::Kind::Int;
constexpr auto Float = Resolved::Kind::Float;
constexpr auto Bool = Resolved::Kind::Bool;
constexpr auto Null = Resolved::Kind::Null;

TEST(ResolveScalarAs, StrTakesAnyText) {
  for (const SchemaHandle& schema : {SchemaHandle::core(), SchemaHandle::json(), SchemaHandle::yaml11()}) {
    check_as(schema, {{Str, "123", str_()}, {Str, "", str_()}, {Str, "null", str_()}, {Str, "true", str_()}});
  }
}

// As Int, core trims white space (" 7 " gives 7), turns values beyond 64 bits into big integers
// and refuses "1.0". As Float it accepts integer forms such as "0x10" and rounds those too large
// for int64 to a double.
TEST(ResolveScalarAs, CoreReadsEachTypeByItsOwnRules) {
  check_as(SchemaHandle::core(), {
      {Int, "12", int_(12)},       {Int, "0x1F", int_(31)},     {Int, " 7 ", int_(7)},     {Int, "1.0", std::nullopt},
      {Int, "abc", std::nullopt},  {Int, "", std::nullopt},     {Int, "9223372036854775808", big_(10)},
      {Float, "1", float_(1.0)},   {Float, "2.5", float_(2.5)}, {Float, ".inf", float_(inf)},
      {Float, "0x10", float_(16.0)}, {Float, "1e3", float_(1000.0)}, {Float, "x", std::nullopt},
      {Float, "9223372036854775808", float_(9223372036854775808.0)},
      {Float, "0x10000000000000000", float_(18446744073709551616.0)},
      {Bool, "true", bool_(true)}, {Bool, "False", bool_(false)}, {Bool, "yes", std::nullopt},
      {Bool, "1", std::nullopt},
      {Null, "", null_()},         {Null, "~", null_()},        {Null, "NULL", null_()},   {Null, "0", std::nullopt},
  });
}

// JSON refuses hex and .inf even when the kind is requested, while yaml11 accepts its own boolean
// words and the 0o prefix.
TEST(ResolveScalarAs, JsonAndYaml11KeepTheirDifferences) {
  check_as(SchemaHandle::json(), {
      {Int, "0x1F", std::nullopt}, {Float, ".inf", std::nullopt}, {Float, "3", float_(3.0)}, {Int, "-4", int_(-4)},
  });
  check_as(SchemaHandle::yaml11(), {
      {Bool, "yes", bool_(true)}, {Bool, "Off", bool_(false)}, {Bool, "n", bool_(false)}, {Int, "0o17", int_(15)},
  });
}

TEST(ResolveScalarAs, FailsafeKnowsOnlyStrings) {
  check_as(SchemaHandle::failsafe(), {{Str, "1", str_()}, {Int, "1", std::nullopt}, {Null, "", std::nullopt}});
}

// A tag arrives either as a handle plus suffix from the parser or as a full name with an empty
// handle, and both forms must classify the same. A local "!" tag with suffix "str", and standard
// names outside the five kinds, count as Other.
TEST(StandardTag, ParserAndTreeFormsAgree) {
  EXPECT_EQ(classify_tag("tag:yaml.org,2002:", "str"), StandardTag::Str);
  EXPECT_EQ(classify_tag("!!", "str"), StandardTag::Str);
  EXPECT_EQ(classify_tag("", "tag:yaml.org,2002:int"), StandardTag::Int);
  EXPECT_EQ(classify_tag("!!", "float"), StandardTag::Float);
  EXPECT_EQ(classify_tag("!!", "bool"), StandardTag::Bool);
  EXPECT_EQ(classify_tag("!!", "null"), StandardTag::Null);
  EXPECT_EQ(classify_tag("!", ""), StandardTag::NonSpecific);
  EXPECT_EQ(classify_tag("!", "str"), StandardTag::Other);  // a local tag
  EXPECT_EQ(classify_tag("!!", "binary"), StandardTag::Other);
  EXPECT_EQ(classify_tag("!!", "timestamp"), StandardTag::Other);
  EXPECT_EQ(classify_tag("", "tag:example.com,2000:int"), StandardTag::Other);
  EXPECT_EQ(declared_kind(StandardTag::Float), Resolved::Kind::Float);
  EXPECT_FALSE(declared_kind(StandardTag::NonSpecific).has_value());
  EXPECT_EQ(standard_tag_name(StandardTag::Int), "!!int");
}

}  // namespace
}  // namespace velmo
