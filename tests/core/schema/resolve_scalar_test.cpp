/*
 * Table-driven and property tests for resolve_scalar, which picks a kind and value for a plain
 * scalar text under a schema handle. check_table runs each row through matches, so floats compare
 * by bit pattern and big integers by base and sign. The tables pin down the core, JSON, YAML 1.1
 * and failsafe rules: case forms of words, integer bases, the switch to big integers past 64 bits,
 * float rounding at the edges of the double range, and trimming of white space. Custom handles are
 * checked for delegating to their schema and owning it. Random integers and doubles are written
 * with the C library and must read back unchanged.
 */
#include "schema/resolve_scalar.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "expect_resolved.hpp"
#include "schema/custom_schema.hpp"

namespace velmo {
namespace {

using testing::Case;
using testing::big_;
using testing::bool_;
using testing::float_;
using testing::int_;
using testing::matches;
using testing::null_;
using testing::str_;

// Used in expected values; any NaN matches nan because matches tests with isnan.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// The int64 limits mark where the tables switch from int_ to big_.
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// EXPECT rather than ASSERT, so every failing row is reported, each with its text.
void check_table(const SchemaHandle& schema, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_TRUE(matches(resolve_scalar(schema, c.text), c.want)) << "text \"" << c.text << "\"";
  }
}

// Only the all-lower, leading-capital and all-upper forms count, so "nUll" and "tRUE" stay
// strings. The YAML 1.1 words such as "yes" and "on" are plain strings under core.
TEST(CoreSchema, NullAndBooleanWordsTakeThreeCaseForms) {
  check_table(SchemaHandle::core(), {
      {"", null_()},          {"~", null_()},          {"null", null_()},       {"Null", null_()},
      {"NULL", null_()},      {"nUll", str_()},        {"nulls", str_()},       {"~~", str_()},
      {"true", bool_(true)},  {"True", bool_(true)},   {"TRUE", bool_(true)},   {"tRUE", str_()},
      {"false", bool_(false)}, {"False", bool_(false)}, {"FALSE", bool_(false)}, {"fAlse", str_()},
      {"yes", str_()},        {"no", str_()},          {"on", str_()},          {"y", str_()},
      {"n", str_()},          {"t", str_()},           {"hello", str_()},       {"Infinity", str_()},
  });
}

// Core reads a sign only after the 0x or 0o prefix ("0x-1" is -1, "-0x1" is a string) and treats
// leading zeros as decimal ("017" is 17). It has no binary, underscore or colon forms.
TEST(CoreSchema, IntegersInEveryBase) {
  check_table(SchemaHandle::core(), {
      {"0", int_(0)},       {"-0", int_(0)},        {"+5", int_(5)},         {"-5", int_(-5)},
      {"017", int_(17)},    {"007", int_(7)},       {"0x1F", int_(31)},      {"0X1f", int_(31)},
      {"0xabcDEF", int_(0xabcdef)}, {"0o17", int_(15)}, {"0O17", int_(15)},  {"0x-1", int_(-1)},
      {"0x+1F", int_(31)},  {"0o-10", int_(-8)},    {"-0x1", str_()},        {"+0x1", str_()},
      {"0x", str_()},       {"0o", str_()},         {"0x-", str_()},         {"0o8", str_()},
      {"0xG", str_()},      {"0b101", str_()},      {"1_000", str_()},       {"1 000", str_()},
      {"1,000", str_()},    {"--1", str_()},        {"+-1", str_()},         {"+", str_()},
      {"-", str_()},        {"1:30", str_()},       {"12abc", str_()},       {"0x1.5", str_()},
      {"2001-12-14", str_()}, {"0o1e5", str_()},
  });
}

// Each side of the int64 range is checked in every base. 0x7FFFFFFFFFFFFFFF stays an int and
// 0x8000000000000000 becomes big_(16), yet with a minus, 0x-8000000000000000 still fits as int64
// min. Leading zeros do not count toward the size.
TEST(CoreSchema, IntegersBeyond64BitsAreBigIntegers) {
  check_table(SchemaHandle::core(), {
      {"9223372036854775807", int_(int64_max)},
      {"+9223372036854775807", int_(int64_max)},
      {"9223372036854775808", big_(10)},
      {"-9223372036854775808", int_(int64_min)},
      {"-9223372036854775809", big_(10, true)},
      {"00000000000000000000000000009223372036854775807", int_(int64_max)},
      {"99999999999999999999999999999", big_(10)},
      {"18446744073709551616", big_(10)},  // 2^64 must not wrap to 0
      {"0x10000000000000000", big_(16)},
      {"0x-10000000000000000", big_(16, true)},
      {"0o2000000000000000000000", big_(8)},
      {"-0x10000000000000000", str_()},
      {"0x7FFFFFFFFFFFFFFF", int_(int64_max)},
      {"0x8000000000000000", big_(16)},
      {"0x-8000000000000000", int_(int64_min)},
      {"0x-8000000000000001", big_(16, true)},
      {"0o777777777777777777777", int_(int64_max)},
      {"0o1000000000000000000000", big_(8)},
      {"0o-1000000000000000000000", int_(int64_min)},
  });
}

// A float needs digits on at least one side of the point, and any exponent needs digits. "1." and
// ".5" qualify while "." and "1e" do not; hex floats, underscores and commas leave a string.
TEST(CoreSchema, DecimalFloats) {
  check_table(SchemaHandle::core(), {
      {"1e3", float_(1000.0)},   {"1E3", float_(1000.0)},   {"1e+3", float_(1000.0)},  {"1e-3", float_(0.001)},
      {"1.", float_(1.0)},       {".5", float_(0.5)},       {"+.5", float_(0.5)},      {"-.5", float_(-0.5)},
      {"-1.5e-3", float_(-0.0015)}, {"0.1", float_(0.1)},   {"-0.0", float_(-0.0)},    {"0.0", float_(0.0)},
      {"1.5e03", float_(1500.0)}, {"00.25", float_(0.25)},  {"1e0", float_(1.0)},
      {".", str_()},             {"-.", str_()},            {"e3", str_()},            {".e3", str_()},
      {"1e", str_()},            {"1e+", str_()},           {"1.2.3", str_()},         {"1e3.5", str_()},
      {"1e3e3", str_()},         {"1.5f", str_()},          {"1_0.5", str_()},         {"1. 5", str_()},
      {"0x1p3", str_()},         {"1,5", str_()},
  });
}

// The rows cover ties to even, overflow to infinity just past the largest double, underflow to a
// zero that keeps its sign, and the halfway point of the smallest subnormal. Exponents far beyond
// any int must still saturate to infinity or zero, and a zero mantissa stays zero under a huge
// exponent.
TEST(CoreSchema, FloatsRoundCorrectlyAtTheEdgesOfTheDoubleRange) {
  check_table(SchemaHandle::core(), {
      {"0.30000000000000004", float_(0.30000000000000004)},
      {"9007199254740993.0", float_(9007199254740992.0)},  // halfway, ties to even
      {"1.7976931348623157e308", float_(1.7976931348623157e308)},
      {"1.7976931348623159e308", float_(inf)},
      {"1e400", float_(inf)},
      {"-1e400", float_(-inf)},
      {"1e99999999999999999999999", float_(inf)},
      {"123456789e-99999999999999999999999", float_(0.0)},
      {"0e99999999999999999999999", float_(0.0)},
      {"0.000000e99999999999999999999999", float_(0.0)},
      {"1e-400", float_(0.0)},
      {"-1e-400", float_(-0.0)},
      {"0.0000000000000000000001e-300", float_(1e-322)},
      {"5e-324", float_(std::numeric_limits<double>::denorm_min())},
      {"2.4703282292062328e-324", float_(std::numeric_limits<double>::denorm_min())},
      {"2.4703282292062327e-324", float_(0.0)},  // just below half the smallest subnormal
      {"2.2250738585072014e-308", float_(std::numeric_limits<double>::min())},
      {"100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       ".0",
       float_(inf)},
  });
}

// Infinity takes .inf or inf in three case forms with an optional minus; a plus is allowed only
// with the dot. NaN takes no sign at all, and "Nan" or ".Nan" stay strings.
TEST(CoreSchema, InfinityAndNanSpellings) {
  check_table(SchemaHandle::core(), {
      {".inf", float_(inf)},   {".Inf", float_(inf)},   {".INF", float_(inf)},   {"inf", float_(inf)},
      {"Inf", float_(inf)},    {"INF", float_(inf)},    {"-.inf", float_(-inf)}, {"-.Inf", float_(-inf)},
      {"-.INF", float_(-inf)}, {"-inf", float_(-inf)},  {"-Inf", float_(-inf)},  {"-INF", float_(-inf)},
      {".nan", float_(nan)},   {".NaN", float_(nan)},   {".NAN", float_(nan)},   {"nan", float_(nan)},
      {"NaN", float_(nan)},    {"NAN", float_(nan)},
      {"+.inf", float_(inf)},  {"+.Inf", float_(inf)},  {"+.INF", float_(inf)},
      {"+inf", str_()},        {".iNf", str_()},        {"iNF", str_()},         {"+.iNf", str_()},
      {".Nan", str_()},        {"Nan", str_()},         {"-.nan", str_()},       {"-nan", str_()},
      {"infinity", str_()},    {".infinity", str_()},   {"-.in", str_()},        {"in", str_()},
  });
}

// Trimming happens before resolution, and a text that is all white space resolves as null. White
// space inside the text ("4 2"), or a character outside the trimmed set, keeps it a string.
TEST(CoreSchema, TrimsUnicodeWhiteSpaceButKeepsItInStrings) {
  check_table(SchemaHandle::core(), {
      {" 42 ", int_(42)},
      {"\t42\n", int_(42)},
      {"\r\n\v\f 0x1F", int_(31)},
      {"\xC2\xA0" "42" "\xE3\x80\x80", int_(42)},          // U+00A0 and U+3000
      {"\xE2\x80\xA8" "true" "\xC2\x85", bool_(true)},     // U+2028 and U+0085
      {"\xE1\x9A\x80" "1.5" "\xE2\x81\x9F", float_(1.5)},  // U+1680 and U+205F
      {"\xE2\x80\x80" "~" "\xE2\x80\x8A\xE2\x80\xAF", null_()},
      {"   ", null_()},
      {"\xE2\x80\xA9", null_()},
      {" abc ", str_()},
      {"4 2", str_()},
      {"\xE2\x80\x8B" "42", str_()},  // U+200B is not white space
      {"42\xEF\xBB\xBF", str_()},     // nor is U+FEFF
  });
}

// JSON accepts only the lowercase null, true and false words plus the empty text as null. Integers
// must be decimal with no plus sign or leading zeros. Floats need a leading digit, so "1." and
// "1.e5" are floats but ".5" and "+12.3" are strings.
TEST(JsonSchema, OnlyNullBooleansAndJsonNumbers) {
  check_table(SchemaHandle::json(), {
      {"", null_()},          {"null", null_()},       {"true", bool_(true)},    {"false", bool_(false)},
      {"~", str_()},          {"NULL", str_()},        {"Null", str_()},         {"nUll", str_()},
      {"True", str_()},       {"FALSE", str_()},       {"yes", str_()},
      {"0x1F", str_()},       {"0o17", str_()},        {"0X1E", str_()},         {"0x", str_()},
      {".inf", str_()},       {"-.inf", str_()},       {"inf", str_()},          {"NaN", str_()},
      {".nan", str_()},       {"1e3", float_(1000.0)}, {"1.", float_(1.0)},      {".5", str_()},
      {"-2.5E-1", float_(-0.25)}, {"1E+2", float_(100.0)}, {"0.5", float_(0.5)}, {"-0.0", float_(-0.0)},
      {"012", str_()},        {"+5", str_()},          {"+12.3", str_()},        {"-0", int_(0)},
      {"0", int_(0)},         {"-", str_()},           {"1e", str_()},           {"1.e5", float_(1e5)},
      {"9223372036854775807", int_(int64_max)},        {"9223372036854775808", big_(10)},
      {"-9223372036854775808", int_(int64_min)},       {"-9223372036854775809", big_(10, true)},
      {" 7 ", int_(7)},
      {"1_000", str_()},      {".", str_()},           {"abc", str_()},          {"~x", str_()},
  });
}

// YAML 1.1 adds y/yes/on and n/no/off in three case forms, leading-zero octal ("0644" is 420),
// binary, underscores among digits, and base-60 groups, e.g. "190:20:30" = 190*3600 + 20*60 + 30 =
// 685230. Groups after the first must stay below 60, and a leading "0:" group is refused. "08"
// falls back to decimal 8 but "0_8" is a string.
TEST(Yaml11Schema, BooleanWordsThenCoreRules) {
  check_table(SchemaHandle::yaml11(), {
      {"y", bool_(true)},     {"Y", bool_(true)},      {"yes", bool_(true)},     {"Yes", bool_(true)},
      {"YES", bool_(true)},   {"on", bool_(true)},     {"On", bool_(true)},      {"ON", bool_(true)},
      {"true", bool_(true)},  {"True", bool_(true)},   {"TRUE", bool_(true)},
      {"n", bool_(false)},    {"N", bool_(false)},     {"no", bool_(false)},     {"No", bool_(false)},
      {"NO", bool_(false)},   {"off", bool_(false)},   {"Off", bool_(false)},    {"OFF", bool_(false)},
      {"false", bool_(false)}, {"False", bool_(false)}, {"FALSE", bool_(false)},
      {"yES", str_()},        {"oN", str_()},          {"nO", str_()},           {"oFF", str_()},
      {"ye", str_()},         {"of", str_()},          {"yess", str_()},
      {"", null_()},          {"~", null_()},          {"null", null_()},        {"NULL", null_()},
      {" yes ", bool_(true)}, {"\tN\n", bool_(false)},
      // YAML 1.1's number forms, and core's where YAML 1.1 has none.
      {"0x1F", int_(31)},     {"0o17", int_(15)},      {"1e3", float_(1000.0)},  {"12", int_(12)},
      {"017", int_(15)},      {"0644", int_(420)},     {"-0644", int_(-420)},    {"+010", int_(8)},
      {"0", int_(0)},         {"00", int_(0)},         {"0_", int_(0)},          {"0_17", int_(15)},
      {"08", int_(8)},        {"0_8", str_()},         {"0b101", int_(5)},       {"-0b1_0", int_(-2)},
      {"0b", str_()},         {"0b_", str_()},         {"0b2", str_()},          {"0x_FF", int_(255)},
      {"-0x1F", int_(-31)},   {"0xG", str_()},         {"1_000", int_(1000)},    {"1__0_", int_(10)},
      {"_1", str_()},         {"-1_000", int_(-1000)},
      {"190:20:30", int_(685230)}, {"-1:30", int_(-90)}, {"1:5", int_(65)},      {"1:60", str_()},
      {"1:7_", str_()},       {"0:30", str_()},        {"1:", str_()},           {"1::30", str_()},
      {"190:20:30.15", float_(685230.15)},             {"0:30.5", float_(30.5)}, {"-1:30.5", float_(-90.5)},
      {"1_000.5", float_(1000.5)}, {"1_0.5e+1", float_(105.0)}, {"._5", float_(0.5)}, {"._", str_()},
      {"1.5_", float_(1.5)},  {"1_0e5", str_()},       {"2001-12-14", str_()},
      {".inf", float_(inf)},  {".nan", float_(nan)},   {"+.inf", float_(inf)},
      {"9223372036854775808", big_(10)},               {"1_000_000_000_000_000_000_000", big_(10)},
      {"0x1_0000_0000_0000_0000", big_(16)},           {"-0b1" "0000000000000000000000000000000000000000000000000000000000000000", big_(2, true)},
      {"07777777777777777777777", big_(8)},            {"40000000000:0:0:0:0:0", big_(60)},
  });
}

// Failsafe never picks another kind, not even null for an empty or all-white text.
TEST(FailsafeSchema, EverythingIsAString) {
  check_table(SchemaHandle::failsafe(), {
      {"", str_()}, {"~", str_()}, {"null", str_()}, {"123", str_()}, {"true", str_()}, {"1.5", str_()},
      {".inf", str_()}, {"  ", str_()},
  });
}

// The numeric values of SchemaKind are fixed here, so reordering the enumerators fails this test.
// A built-in handle carries no custom schema.
TEST(SchemaHandle, DefaultsToCoreAndNumbersItsKinds) {
  EXPECT_EQ(SchemaHandle().kind(), SchemaKind::Core);
  EXPECT_EQ(static_cast<int>(SchemaKind::Failsafe), 0);
  EXPECT_EQ(static_cast<int>(SchemaKind::Json), 1);
  EXPECT_EQ(static_cast<int>(SchemaKind::Core), 2);
  EXPECT_EQ(static_cast<int>(SchemaKind::Yaml11), 3);
  EXPECT_EQ(static_cast<int>(SchemaKind::Custom), 4);
  EXPECT_EQ(SchemaHandle::json().custom_schema(), nullptr);
}

// One rule: texts holding "0x" read as integers; no base, so everything else is a string.
std::shared_ptr<const CustomSchema> hex_schema() {
  // compile returns a variant; std::get throws if it holds no rule, so a pattern that fails to
  // compile surfaces here instead of yielding a rule.
  auto rule = SchemaRule::compile("^0x", ValueType::Int);
  std::vector<SchemaRule> rules;
  rules.push_back(std::move(std::get<SchemaRule>(rule)));
  // With no base and no validate rules, a text the rule misses resolves as a string, as " 12 "
  // shows below.
  return std::make_shared<const CustomSchema>(std::nullopt, std::move(rules), std::vector<ValidateRule>{});
}

TEST(CustomSchema, HandleDelegatesTheUntrimmedTextAndKeepsTheSchemaAlive) {
  // The handle holds its own reference, so the weak_ptr still sees the schema alive after the
  // local shared_ptr is reset.
  auto schema = hex_schema();
  std::weak_ptr<const CustomSchema> watch = schema;
  SchemaHandle handle = SchemaHandle::custom(schema);
  schema.reset();
  ASSERT_FALSE(watch.expired());

  // Copies compare equal and share the same schema.
  SchemaHandle copy = handle;
  EXPECT_EQ(copy, handle);
  EXPECT_EQ(copy.kind(), SchemaKind::Custom);
  // The rule sees the trimmed text: "^0x" matches only once the spaces are gone.
  EXPECT_TRUE(matches(resolve_scalar(copy, " 0x1F "), int_(31)));
  EXPECT_TRUE(matches(resolve_scalar(copy, " 12 "), str_()));

  // After the original handle moves on, the copy still holds the schema; only replacing that last
  // holder lets it expire.
  handle = SchemaHandle::core();
  EXPECT_FALSE(watch.expired());
  copy = SchemaHandle::core();
  EXPECT_TRUE(watch.expired());
}

// A custom handle with a null schema resolves every text as a string.
TEST(CustomSchema, HandleWithoutASchemaResolvesEverythingAsString) {
  EXPECT_TRUE(matches(resolve_scalar(SchemaHandle::custom(nullptr), "123"), str_()));
}

// Every int64 written in decimal, hex and octal reads back as itself under all number-aware schemas.
TEST(ResolutionProperty, RandomIntegersRoundTrip) {
  // The fixed seed makes every run test the same values; the list starts with the int64 edge
  // values.
  std::mt19937_64 rng(20261211);
  std::vector<std::int64_t> values = {0, 1, -1, int64_max, int64_min, int64_max - 1, int64_min + 1};
  for (int i = 0; i < 20000; ++i) {
    // Shifting a draw right by 0 to 63 bits gives magnitudes of every bit length instead of values
    // near 2^64 only; a random sign is then applied.
    const int bits = static_cast<int>(rng() % 64);
    values.push_back(static_cast<std::int64_t>(rng() >> bits) * ((rng() & 1) ? 1 : -1));
  }
  // 64 bytes hold every form written below, the longest being octal with its prefix and sign.
  char text[64];
  for (std::int64_t v : values) {
    std::snprintf(text, sizeof text, "%" PRId64, v);
    for (const SchemaHandle& schema : {SchemaHandle::core(), SchemaHandle::json(), SchemaHandle::yaml11()}) {
      ASSERT_TRUE(matches(resolve_scalar(schema, text), int_(v))) << text;
    }
    // Negating in unsigned arithmetic gives the magnitude even for int64 min, whose negation does
    // not fit int64: 0 - 2^63 wraps to 2^63 as uint64.
    const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    // Core puts the sign after the prefix, so -31 is written "0x-1F". Hex and octal are tried
    // under core only, since JSON has no such forms.
    std::snprintf(text, sizeof text, "0x%s%" PRIX64, v < 0 ? "-" : "", magnitude);
    ASSERT_TRUE(matches(resolve_core_scalar(text), int_(v))) << text;
    std::snprintf(text, sizeof text, "0o%s%" PRIo64, v < 0 ? "-" : "", magnitude);
    ASSERT_TRUE(matches(resolve_core_scalar(text), int_(v))) << text;
  }
}

// Random finite doubles written with 17 significant digits (and in positional form) read back exactly.
TEST(ResolutionProperty, RandomDoublesRoundTrip) {
  // Random 64-bit patterns reinterpreted as doubles cover normals, subnormals and both signs;
  // infinities and NaNs are skipped.
  std::mt19937_64 rng(7);
  char text[512];
  for (int i = 0; i < 50000; ++i) {
    const std::uint64_t bits = rng();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    // %.17e writes 17 significant digits, enough to tell any two doubles apart, so the read must
    // give back x's exact bits.
    std::snprintf(text, sizeof text, "%.17e", x);
    ASSERT_TRUE(matches(resolve_core_scalar(text), float_(x))) << text;
    // The positional form is tried only between 1e-30 and 1e30. Forty decimals may round away low
    // bits there, so the expected value is strtod's reading of the same text rather than x.
    if (std::fabs(x) < 1e30 && std::fabs(x) > 1e-30) {
      std::snprintf(text, sizeof text, "%.40f", x);
      const double parsed = std::strtod(text, nullptr);  // the C library's rounding is the reference here
      ASSERT_TRUE(matches(resolve_core_scalar(text), float_(parsed))) << text;
    }
  }
}

// Short decimals of every length and scale, the texts that configuration files hold, with and without exponents;
// the C library's strtod is the reference rounding.
TEST(ResolutionProperty, RandomShortDecimalsRoundCorrectly) {
  std::mt19937_64 rng(99);
  char text[128];
  for (int i = 0; i < 50000; ++i) {
    // Mantissas have 1 to 20 digits; at 20 the draw is kept whole, since 10^20 exceeds the uint64
    // range.
    const int digits = 1 + static_cast<int>(rng() % 20);
    std::uint64_t mantissa = rng();
    if (digits < 20) mantissa %= static_cast<std::uint64_t>(std::pow(10.0, digits));
    // point is the number of digits after the decimal point, and the exponent ranges from -30 to
    // 29.
    const int point = static_cast<int>(rng() % 25);
    const int exponent = static_cast<int>(rng() % 60) - 30;
    std::string s = std::to_string(mantissa);
    // E.g. "12345" with point 2 gives "123.45", and point 0 gives "12345.". A point beyond the
    // digit count pads zeros: 42 with point 4 gives "0.0042".
    if (point < static_cast<int>(s.size())) s.insert(s.size() - static_cast<std::size_t>(point), ".");
    else s = "0." + std::string(static_cast<std::size_t>(point) - s.size(), '0') + s;
    if (rng() & 1) s = "-" + s;
    // Half the texts get an exponent; when the format has no %d, the extra argument is ignored.
    std::snprintf(text, sizeof text, (rng() & 1) ? "%se%d" : "%s", s.c_str(), exponent);
    ASSERT_TRUE(matches(resolve_core_scalar(text), float_(std::strtod(text, nullptr)))) << text;
  }
}

}  // namespace
}  // namespace velmo
