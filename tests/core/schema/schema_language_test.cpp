#include "schema/schema_language.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "expect_resolved.hpp"
#include "schema/resolve_scalar.hpp"
#include "schema/schema_registry.hpp"

namespace velmo {
namespace {

using testing::Expected;
using testing::bool_;
using testing::float_;
using testing::int_;
using testing::matches;
using testing::null_;
using testing::str_;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::shared_ptr<const CustomSchema> compiled(std::string_view text) {
  auto result = compile_schema(text);
  if (auto* error = std::get_if<LoadError>(&result)) {
    ADD_FAILURE() << "did not compile: " << load_error_text(*error) << "\n" << text;
    return nullptr;
  }
  return std::get<std::shared_ptr<const CustomSchema>>(result);
}

std::string failure(std::string_view text) {
  auto result = compile_schema(text);
  if (auto* error = std::get_if<LoadError>(&result)) return load_error_text(*error);
  return "(compiled)";
}

struct FailureCase {
  const char* definition;
  const char* message;
};

TEST(SchemaLanguage, FailuresGiveTheirExactTexts) {
  const std::string p = "YAML parse error: ";
  const FailureCase cases[] = {
      {"", "schema must be a mapping"},
      {"  \n\t ", "schema must be a mapping"},
      {"[1, 2]", "schema must be a mapping"},
      {"just text", "schema must be a mapping"},
      {"# only a comment\n", "schema must be a mapping"},
      {"rules: {}", "'rules' must be a sequence"},
      {"rules:", "'rules' must be a sequence"},
      {"rules: [1]", "each rule must be a mapping with 'pattern' and 'type'"},
      {"rules: [{pattern: x}]", "rule missing 'type'"},
      {"rules: [{type: int}]", "rule missing 'pattern'"},
      {"rules: [{type: int, pattern: ~}]", "rule missing 'pattern'"},
      {"rules: [{pattern: x, type: x, pattern: ~}]", "invalid schema type 'x'. Valid: null, bool, int, float, str"},
      {"rules: [{pattern: x, type: Int}]", "invalid schema type 'Int'. Valid: null, bool, int, float, str"},
      {"rules: [{pattern: x, type: }]", "invalid schema type ''. Valid: null, bool, int, float, str"},
      {"rules: [{pattern: [x], type: int}]", "expected scalar"},
      {"rules: [{pattern: x, type: [int]}]", "expected scalar"},
      {"rules: [{[k]: 1}]", "expected scalar"},
      {"extends: [core]", "expected scalar"},
      {"{a: 1}: 2", "expected scalar"},
      {"validate: 3", "'validate' must be a sequence"},
      {"validate: [x]", "each validate rule must be a mapping"},
      {"validate: [{path: a}]", "validate rule missing one of: type, sequence_of, mapping_of, required"},
      {"validate: [{path: a, required: no}]",
       "validate rule missing one of: type, sequence_of, mapping_of, required"},
      {"validate: [{type: nope}]", "invalid validate type 'nope'. Valid: null, bool, int, float, str"},
      {"validate: [{sequence_of: ~}]", "invalid sequence_of type ''. Valid: null, bool, int, float, str"},
      {"validate: [{mapping_of: Str}]", "invalid mapping_of type 'Str'. Valid: null, bool, int, float, str"},
      {"validate: [{path: [a], type: int}]", "expected scalar"},
      // The first failure ends compilation.
      {"rules: [{type: int}]\nvalidate: [x]", "rule missing 'pattern'"},
  };
  for (const FailureCase& c : cases) {
    EXPECT_EQ(failure(c.definition), p + c.message) << c.definition;
  }
}

TEST(SchemaLanguage, PatternsTheEngineRefusesNameTheEnginesReason) {
  for (const char* pattern : {"(", "(a)\\1", "(?=a)b", "a(?!b)", "[z-a]"}) {
    const std::string definition = std::string("rules: [{pattern: '") + pattern + "', type: int}]";
    const std::string message = failure(definition);
    const std::string head = std::string("YAML parse error: invalid schema pattern '") + pattern + "': ";
    EXPECT_EQ(message.substr(0, head.size()), head) << message;
    EXPECT_GT(message.size(), head.size()) << message;
  }
}

TEST(SchemaLanguage, LoadFailuresComeBackAsTheyAre) {
  EXPECT_EQ(failure("rules: []\nrules: []\n"), "duplicate key: rules");
  EXPECT_EQ(failure("a: [").substr(0, 18), "YAML parse error: ");
  EXPECT_EQ(failure("a: [").find("YAML parse error: YAML parse error"), std::string::npos);
  std::string deep(1001, '[');
  deep += std::string(1001, ']');
  EXPECT_EQ(failure("a: " + deep), "max depth exceeded (max=1000)");
}

struct ResolveCase {
  const char* text;
  Expected expected;
};

void check_table(const std::string& definition, std::initializer_list<ResolveCase> cases) {
  const auto schema = compiled(definition);
  ASSERT_NE(schema, nullptr);
  const SchemaHandle handle = SchemaHandle::custom(schema);
  for (const ResolveCase& c : cases) {
    EXPECT_TRUE(matches(schema->resolve(c.text), c.expected)) << definition << " | '" << c.text << "'";
    EXPECT_TRUE(matches(resolve_scalar(handle, c.text), c.expected)) << definition << " | '" << c.text << "'";
  }
}

TEST(SchemaLanguage, ARuleOverCoreAndItsBase) {
  check_table("extends: core\nrules:\n  - pattern: '^(on|off)$'\n    type: bool\n",
              {{"on", bool_(true)}, {"off", bool_(false)}, {" on ", bool_(true)}, {"123", int_(123)},
               {"yes", str_()}, {"~", null_()}, {"onx", str_()}});
}

TEST(SchemaLanguage, TheFirstMatchingRuleDecidesEvenWhenItsConversionFails) {
  check_table("extends: core\nrules:\n  - {pattern: '^[0-9]+$', type: str}\n  - {pattern: x, type: int}\n"
              "  - {pattern: '.', type: float}\n",
              {{"123", str_()}, {"0x1F", int_(31)}, {"xyz", str_()}, {"0x-1F", int_(-31)}, {"1.5", float_(1.5)},
               {"", null_()}});
}

TEST(SchemaLanguage, WithoutExtendsNothingButTheRulesApplies) {
  check_table("rules: [{pattern: '^a', type: null}]", {{"123", str_()}, {"true", str_()}, {"abc", null_()}});
  check_table("name: s", {{"123", str_()}, {"~", str_()}});
  check_table("extends:\nrules: []", {{"123", int_(123)}, {"true", bool_(true)}, {"0x1F", int_(31)}});
  check_table("extends: ~", {{"123", int_(123)}});
  check_table("extends: nosuch-schema", {{"123", str_()}, {"true", str_()}});
}

TEST(SchemaLanguage, ExtendsNamesABuiltInInAnyCase) {
  check_table("extends: JSON", {{"0x1F", str_()}, {"1e3", float_(1000.0)}, {"true", bool_(true)}});
  check_table("extends: Yaml11", {{"yes", bool_(true)}, {"0x1F", int_(31)}});
  check_table("extends: yaml1.1", {{"On", bool_(true)}});
  check_table("extends: FailSafe", {{"123", str_()}, {"", str_()}});
  check_table("extends: core\nextends: failsafe", {{"123", str_()}});
}

TEST(SchemaLanguage, ConversionsByType) {
  check_table("rules: [{pattern: '', type: bool}]",
              {{"y", bool_(true)}, {"Yes", bool_(true)}, {"ON", bool_(true)}, {"TRUE", bool_(true)},
               {"n", bool_(false)}, {"NO", bool_(false)}, {"Off", bool_(false)}, {"False", bool_(false)},
               {"yEs", str_()}, {"1", str_()}, {" y ", bool_(true)}});
  check_table("rules: [{pattern: '', type: int}]",
              {{"0x1F", int_(31)}, {"0X1f", int_(31)}, {"0o17", int_(15)}, {"0O-7", int_(-7)}, {"0b101", int_(5)},
               {"0B-11", int_(-3)}, {"-12", int_(-12)}, {"+12", int_(12)}, {"012", int_(12)}, {"-0x1", str_()},
               {"0x", str_()}, {"0b2", str_()}, {"1_000", str_()}, {"9223372036854775807", int_(INT64_MAX)},
               {"9223372036854775808", str_()}, {"-9223372036854775808", int_(INT64_MIN)}, {"1.0", str_()}});
  check_table("rules: [{pattern: '', type: float}]",
              {{"1.5", float_(1.5)}, {"1.", float_(1.0)}, {".5", float_(0.5)}, {"-2e3", float_(-2000.0)},
               {"7", float_(7.0)}, {"inf", float_(inf)}, {"-Infinity", float_(-inf)}, {"+INF", float_(inf)},
               {"NaN", float_(nan)}, {".inf", str_()}, {".", str_()}, {"1e", str_()}, {"abc", str_()}});
  check_table("rules: [{pattern: '', type: null}]", {{"anything", null_()}, {"", null_()}});
  check_table("extends: core\nrules: [{pattern: '', type: str}]", {{"1", str_()}, {"null", str_()}});
}

TEST(SchemaLanguage, RulesAppendAcrossRepeatedKeysInRuleItemsTheLastWins) {
  // A later key in a rule item replaces the earlier one.
  check_table("rules: [{pattern: a, type: int, pattern: '^7$'}]", {{"7", int_(7)}, {"a", str_()}});
}

TEST(SchemaLanguage, ValidateItemsCompileIntoTheirRules) {
  const auto schema = compiled(
      "validate:\n"
      "  - {path: a, required: true}\n"
      "  - {path: a, required: no, type: int}\n"
      "  - {type: str, sequence_of: bool}\n"
      "  - {path: '$.x', mapping_of: float, required: TRUE}\n"
      "  - {path: b, type: int, required: yes}\n"
      "  - {path: c, type: integer, required:}\n"
      "  - {path: a, path: ~, type: null}\n");
  ASSERT_NE(schema, nullptr);
  const std::vector<ValidateRule>& rules = schema->validate();
  ASSERT_EQ(rules.size(), 7u);
  using Check = ValidateRule::Check;
  EXPECT_EQ(rules[0].path, "a");
  EXPECT_EQ(rules[0].check, Check::RequiredOnly);
  EXPECT_TRUE(rules[0].required);
  EXPECT_EQ(rules[1].check, Check::Type);
  EXPECT_EQ(rules[1].type, ValueType::Int);
  EXPECT_FALSE(rules[1].required);
  EXPECT_EQ(rules[2].check, Check::SequenceOf);
  EXPECT_EQ(rules[2].type, ValueType::Bool);
  EXPECT_FALSE(rules[2].path.has_value());
  EXPECT_EQ(rules[3].path, "$.x");
  EXPECT_EQ(rules[3].check, Check::MappingOf);
  EXPECT_EQ(rules[3].type, ValueType::Float);
  EXPECT_TRUE(rules[3].required);
  EXPECT_FALSE(rules[4].required);  // only the words for true keep it
  EXPECT_TRUE(rules[5].required);   // a null value leaves it on
  EXPECT_EQ(rules[5].type, ValueType::Int);
  EXPECT_FALSE(rules[6].path.has_value());
  EXPECT_EQ(rules[6].type, ValueType::Null);
}

TEST(SchemaLanguage, TheLastDocumentIsTheDefinitionAndMergeKeysApply) {
  check_table("rules: [{pattern: x, type: int}]\n---\nrules: [{pattern: '^7', type: str}]\nextends: core",
              {{"7", str_()}, {"0x1F", int_(31)}});
  check_table("base: &b {pattern: '^q$', type: null}\nrules: [{<<: *b}]", {{"q", null_()}, {"r", str_()}});
}

TEST(SchemaLanguage, NestedRepetitionsMatchInLinearTime) {
  // A backtracking engine takes exponential time on these texts; the answers are what matters here.
  const auto schema = compiled("rules: [{pattern: '(a+)+$', type: null}, {pattern: '^(a|aa)*c$', type: int}]");
  ASSERT_NE(schema, nullptr);
  const std::string run(100000, 'a');
  EXPECT_TRUE(matches(schema->resolve(run + "b"), str_()));
  EXPECT_TRUE(matches(schema->resolve("b" + run), null_()));
  EXPECT_TRUE(matches(schema->resolve(run + "c"), str_()));  // the int rule matches, "aa...c" is no integer
}

// Anchored patterns skip the engine when the first byte cannot start a match; the result must be the engine's.
TEST(SchemaRule, TheFirstByteShortcutAgreesWithAFullSearch) {
  const char* patterns[] = {"^(on|off)$", "^[0-9]+$",  "^0x[0-9a-f]+$", "^a|b",    "^(a|b)c",   "^[]a]x", "^[^a]",
                            "^a*b",       "^$",        "^(?i)on",       "^v[0-9]", "^\\.5",     "^[[:digit:]]z",
                            "^(ab)|c",    "^[|]a",     "^\\|a|b",       "x",       "^(?:a)?b"};
  const char alphabet[] = {'a', 'b', 'c', 'o', 'n', 'f', 'O', 'N', '0', '1', '9', 'x', '.', '5', ']', '|', 'v', 'z'};
  std::mt19937 rng(151);
  std::vector<std::string> texts = {"", "on", "off", "ON", "0x1f", "b", "ab", "cb", "]x", "|a", "xb", ".5"};
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const int length = static_cast<int>(rng() % 5);
    for (int k = 0; k < length; ++k) text += alphabet[rng() % sizeof alphabet];
    texts.push_back(text);
  }
  for (const char* pattern : patterns) {
    auto compiled_rule = SchemaRule::compile(pattern, ValueType::Str);
    ASSERT_TRUE(std::holds_alternative<SchemaRule>(compiled_rule)) << pattern;
    const SchemaRule& rule = std::get<SchemaRule>(compiled_rule);
    // std::regex knows neither (?i) nor POSIX classes in this spelling, so those two are checked by hand.
    const std::string name = pattern;
    if (name == "^(?i)on") {
      EXPECT_TRUE(rule.matches("oN!"));
      EXPECT_FALSE(rule.matches("xon"));
      continue;
    }
    if (name == "^[[:digit:]]z") {
      EXPECT_TRUE(rule.matches("7z"));
      EXPECT_FALSE(rule.matches("az"));
      continue;
    }
    const std::regex reference(pattern == std::string("^[]a]x") ? "^[\\]a]x" : pattern);
    for (const std::string& text : texts) {
      EXPECT_EQ(rule.matches(text), std::regex_search(text, reference)) << pattern << " on '" << text << "'";
    }
  }
}

TEST(SchemaRegistry, HoldsTheBuiltInsAndRegisteredDefinitions) {
  auto names = schema_names();
  for (const char* builtin : {"failsafe", "json", "core", "yaml1.1"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), builtin), names.end()) << builtin;
  }
  EXPECT_EQ(lookup_schema("core"), SchemaHandle::core());
  EXPECT_EQ(lookup_schema("yaml1.1"), SchemaHandle::yaml11());
  EXPECT_EQ(lookup_definition("core"), nullptr);
  EXPECT_FALSE(lookup_schema("registry-test-hex").has_value());

  const auto schema = compiled("extends: core\nrules: [{pattern: '^0x', type: str}]");
  register_compiled_schema("registry-test-hex", schema);
  EXPECT_EQ(lookup_definition("registry-test-hex"), schema);
  const auto handle = lookup_schema("registry-test-hex");
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(handle->custom_schema(), schema.get());
  EXPECT_FALSE(lookup_schema("Registry-Test-Hex").has_value());  // names are stored verbatim

  // A schema extending a registered one chains through it, and keeps it after a replacement.
  const auto child = compiled("extends: REGISTRY-TEST-HEX\nrules: [{pattern: '^7$', type: float}]");
  register_compiled_schema("registry-test-hex", compiled("rules: []"));
  EXPECT_TRUE(matches(child->resolve("7"), float_(7.0)));
  EXPECT_TRUE(matches(child->resolve("0x10"), str_()));
  EXPECT_TRUE(matches(child->resolve("16"), int_(16)));
  EXPECT_TRUE(matches(resolve_scalar(*lookup_schema("registry-test-hex"), "16"), str_()));
}

TEST(SchemaRegistry, ReadersAndWritersOnSeveralThreads) {
  constexpr int threads = 4;
  constexpr int rounds = 200;
  std::vector<std::thread> workers;
  std::vector<int> failures(threads, 0);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, &failures] {
      const std::string name = "registry-thread-" + std::to_string(t);
      for (int i = 0; i < rounds; ++i) {
        const auto schema = compile_schema("extends: core\nrules: [{pattern: '^t" + std::to_string(t) +
                                           "$', type: int}]");
        const auto* compiled_schema = std::get_if<std::shared_ptr<const CustomSchema>>(&schema);
        if (compiled_schema == nullptr) {
          ++failures[t];
          continue;
        }
        register_compiled_schema(name, *compiled_schema);
        const auto handle = lookup_schema(name);
        if (!handle || !matches(resolve_scalar(*handle, "12"), int_(12))) ++failures[t];
        const auto names = schema_names();
        if (std::find(names.begin(), names.end(), name) == names.end()) ++failures[t];
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], 0) << t;
}

}  // namespace
}  // namespace velmo
