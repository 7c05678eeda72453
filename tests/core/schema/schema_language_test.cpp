/*
 * Tests compile_schema, which turns a YAML schema definition either into a CustomSchema or into a
 * LoadError whose exact text is checked here. A CustomSchema holds ordered pattern rules, an
 * optional built-in or registered base named by extends, and validate rules. Each resolution row
 * runs twice, directly through CustomSchema::resolve and through a custom SchemaHandle, and both
 * must agree. Further tests cover how the definition's YAML is read (last document, merge keys,
 * aliases), linear-time matching, and a first-byte shortcut for anchored patterns. The
 * process-wide schema registry is tested in child processes, so its registrations never reach
 * other tests.
 */
#include "schema/schema_language.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "expect_resolved.hpp"
#include "schema/resolve_scalar.hpp"
#include "schema/schema_registry.hpp"

namespace velmo {
namespace {

using testing::Expected;
using testing::big_;
using testing::bool_;
using testing::float_;
using testing::int_;
using testing::matches;
using testing::null_;
using testing::str_;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Records a failure and returns null instead of asserting, so each caller decides whether to stop
// with ASSERT_NE.
std::shared_ptr<const CustomSchema> compiled(std::string_view text) {
  auto result = compile_schema(text);
  if (auto* error = std::get_if<LoadError>(&result)) {
    ADD_FAILURE() << "did not compile: " << load_error_text(*error) << "\n" << text;
    return nullptr;
  }
  return std::get<std::shared_ptr<const CustomSchema>>(result);
}

// Returns the error text, or "(compiled)" so that a definition that compiles anyway fails the
// equality with a readable value.
std::string failure(std::string_view text) {
  auto result = compile_schema(text);
  if (auto* error = std::get_if<LoadError>(&result)) return load_error_text(*error);
  return "(compiled)";
}

struct FailureCase {
  const char* definition;
  const char* message;
};

// Each message here carries the prefix p. An empty, comment-only or non-mapping document gives
// "schema must be a mapping", and a null pattern counts as missing.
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
      {"rules: [{pattern: x, type: x}]", "invalid schema type 'x'. Valid: null, bool, int, float, str"},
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

// Unbalanced groups, back-references, lookarounds and reversed ranges are refused when the schema
// compiles. Only the fixed head is compared, since the reason after it comes from the engine and
// must merely be non-empty.
TEST(SchemaLanguage, PatternsTheEngineRefusesNameTheEnginesReason) {
  for (const char* pattern : {"(", "(a)\\1", "(?=a)b", "a(?!b)", "[z-a]"}) {
    const std::string definition = std::string("rules: [{pattern: '") + pattern + "', type: int}]";
    const std::string message = failure(definition);
    const std::string head = std::string("YAML parse error: invalid schema pattern '") + pattern + "': ";
    EXPECT_EQ(message.substr(0, head.size()), head) << message;
    EXPECT_GT(message.size(), head.size()) << message;
  }
}

// Errors from loading the definition itself, such as a duplicate key or the depth limit, come back
// without the schema prefix. A parse error must not be prefixed twice.
TEST(SchemaLanguage, LoadFailuresComeBackAsTheyAre) {
  EXPECT_EQ(failure("rules: []\nrules: []\n"), "duplicate key: rules");
  EXPECT_EQ(failure("a: [").substr(0, 18), "YAML parse error: ");
  EXPECT_EQ(failure("a: [").find("YAML parse error: YAML parse error"), std::string::npos);
  // 1001 nested sequences under the mapping exceed the limit of 1000.
  std::string deep(1001, '[');
  deep += std::string(1001, ']');
  EXPECT_EQ(failure("a: " + deep), "max depth exceeded (max=1000)");
}

struct ResolveCase {
  const char* text;
  Expected expected;
};

// A schema that failed to compile stops at ASSERT_NE; compiled has already recorded why.
void check_table(const std::string& definition, std::initializer_list<ResolveCase> cases) {
  const auto schema = compiled(definition);
  ASSERT_NE(schema, nullptr);
  const SchemaHandle handle = SchemaHandle::custom(schema);
  for (const ResolveCase& c : cases) {
    EXPECT_TRUE(matches(schema->resolve(c.text), c.expected)) << definition << " | '" << c.text << "'";
    EXPECT_TRUE(matches(resolve_scalar(handle, c.text), c.expected)) << definition << " | '" << c.text << "'";
  }
}

// The rule is tried before the base. "on" and "off" become booleans even with surrounding spaces,
// which are trimmed before matching, while other texts fall through to core.
TEST(SchemaLanguage, ARuleOverCoreAndItsBase) {
  check_table("extends: core\nrules:\n  - pattern: '^(on|off)$'\n    type: bool\n",
              {{"on", bool_(true)}, {"off", bool_(false)}, {" on ", bool_(true)}, {"123", int_(123)},
               {"yes", str_()}, {"~", null_()}, {"onx", str_()}});
}

// Rules are tried in order, and the first match decides even when conversion fails. So "xyz"
// matches the int rule and stays a string instead of reaching the float rule or core. The empty
// text matches no rule, since '.' needs a character, and gets core's null.
TEST(SchemaLanguage, TheFirstMatchingRuleDecidesEvenWhenItsConversionFails) {
  check_table("extends: core\nrules:\n  - {pattern: '^[0-9]+$', type: str}\n  - {pattern: x, type: int}\n"
              "  - {pattern: '.', type: float}\n",
              {{"123", str_()}, {"0x1F", int_(31)}, {"xyz", str_()}, {"0x-1F", int_(-31)}, {"1.5", float_(1.5)},
               {"", null_()}});
}

// Without an extends key, a text no rule matches is a string. An empty or null extends behaves as
// core, while an unknown name gives no base and leaves everything a string.
TEST(SchemaLanguage, WithoutExtendsNothingButTheRulesApplies) {
  check_table("rules: [{pattern: '^a', type: null}]", {{"123", str_()}, {"true", str_()}, {"abc", null_()}});
  check_table("name: s", {{"123", str_()}, {"~", str_()}});
  check_table("extends:\nrules: []", {{"123", int_(123)}, {"true", bool_(true)}, {"0x1F", int_(31)}});
  check_table("extends: ~", {{"123", int_(123)}});
  check_table("extends: nosuch-schema", {{"123", str_()}, {"true", str_()}});
}

// Names match in any case, and both "yaml1.1" and "Yaml11" select the YAML 1.1 schema.
TEST(SchemaLanguage, ExtendsNamesABuiltInInAnyCase) {
  check_table("extends: JSON", {{"0x1F", str_()}, {"1e3", float_(1000.0)}, {"true", bool_(true)}});
  check_table("extends: Yaml11", {{"yes", bool_(true)}, {"0x1F", int_(31)}});
  check_table("extends: yaml1.1", {{"On", bool_(true)}});
  check_table("extends: FailSafe", {{"123", str_()}, {"", str_()}});
}

// A rule's own conversions differ from the built-ins. bool takes the YAML 1.1 words; int takes
// binary and leading-zero decimals ("012" is 12) but no underscores; float takes "Infinity" and
// "+INF" but not ".inf"; a null rule makes any text null. The empty pattern matches every text.
TEST(SchemaLanguage, ConversionsByType) {
  check_table("rules: [{pattern: '', type: bool}]",
              {{"y", bool_(true)}, {"Yes", bool_(true)}, {"ON", bool_(true)}, {"TRUE", bool_(true)},
               {"n", bool_(false)}, {"NO", bool_(false)}, {"Off", bool_(false)}, {"False", bool_(false)},
               {"yEs", str_()}, {"1", str_()}, {" y ", bool_(true)}});
  check_table("rules: [{pattern: '', type: int}]",
              {{"0x1F", int_(31)}, {"0X1f", int_(31)}, {"0o17", int_(15)}, {"0O-7", int_(-7)}, {"0b101", int_(5)},
               {"0B-11", int_(-3)}, {"-12", int_(-12)}, {"+12", int_(12)}, {"012", int_(12)}, {"-0x1", str_()},
               {"0x", str_()}, {"0b2", str_()}, {"1_000", str_()}, {"9223372036854775807", int_(INT64_MAX)},
               {"9223372036854775808", big_(10)}, {"-9223372036854775808", int_(INT64_MIN)}, {"1.0", str_()},
               {"0x-10000000000000000", big_(16, true)}, {"0b1" "0000000000000000000000000000000000000000000000000000000000000000", big_(2)}});
  check_table("rules: [{pattern: '', type: float}]",
              {{"1.5", float_(1.5)}, {"1.", float_(1.0)}, {".5", float_(0.5)}, {"-2e3", float_(-2000.0)},
               {"7", float_(7.0)}, {"inf", float_(inf)}, {"-Infinity", float_(-inf)}, {"+INF", float_(inf)},
               {"NaN", float_(nan)}, {".inf", str_()}, {".", str_()}, {"1e", str_()}, {"abc", str_()}});
  check_table("rules: [{pattern: '', type: null}]", {{"anything", null_()}, {"", null_()}});
  check_table("extends: core\nrules: [{pattern: '', type: str}]", {{"1", str_()}, {"null", str_()}});
}

// The item's own keys override the merged ones, so the rule is '^7$' as int, and "a" falls through
// as a string.
TEST(SchemaLanguage, KeysOfARuleItemWinOverMergedOnes) {
  check_table("rules: [{<<: {pattern: a, type: str}, pattern: '^7$', type: int}]", {{"7", int_(7)}, {"a", str_()}});
}

// sequence_of wins over type when both are given, and with neither type, sequence_of nor
// mapping_of, required alone gives RequiredOnly. "integer" is accepted as int here.
TEST(SchemaLanguage, ValidateItemsCompileIntoTheirRules) {
  const auto schema = compiled(
      "validate:\n"
      "  - {path: a, required: true}\n"
      "  - {path: a, required: no, type: int}\n"
      "  - {type: str, sequence_of: bool}\n"
      "  - {path: '$.x', mapping_of: float, required: TRUE}\n"
      "  - {path: b, type: int, required: yes}\n"
      "  - {path: c, type: integer, required:}\n"
      "  - {path: ~, type: null}\n");
  ASSERT_NE(schema, nullptr);
  const std::vector<ValidateRule>& rules = schema->validate();
  // One compiled rule per item, in definition order; two items with the same path stay separate.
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

// Only the last document of the stream defines the schema, so the first document's int rule is
// gone. A merge key copies a whole anchored rule.
TEST(SchemaLanguage, TheLastDocumentIsTheDefinitionAndMergeKeysApply) {
  check_table("rules: [{pattern: x, type: int}]\n---\nrules: [{pattern: '^7', type: str}]\nextends: core",
              {{"7", str_()}, {"0x1F", int_(31)}});
  check_table("base: &b {pattern: '^q$', type: null}\nrules: [{<<: *b}]", {{"q", null_()}, {"r", str_()}});
}

// Aliases work for the rules sequence, single items, patterns and the extends name. An alias to a
// mapping where a scalar is needed fails like any other non-scalar.
TEST(SchemaLanguage, AliasesStandForTheirAnchoredNodes) {
  check_table("r: &r [{pattern: '^q$', type: null}]\nrules: *r", {{"q", null_()}, {"1", str_()}});
  check_table("p: &p '^q$'\nrules: [{pattern: *p, type: null}, &i {pattern: x, type: int}, *i]",
              {{"q", null_()}, {"0x1F", int_(31)}});
  check_table("e: &e JSON\nextends: *e", {{"0x1F", str_()}, {"12", int_(12)}});
  // The last node before the alias with that anchor.
  check_table("a: &t int\nb: &t null\nrules: [{pattern: q, type: *t}]", {{"q", null_()}});
  EXPECT_EQ(failure("a: &m {x: 1}\nextends: *m"), "YAML parse error: expected scalar");
}

TEST(SchemaLanguage, NestedRepetitionsMatchInLinearTime) {
  // A backtracking engine takes exponential time on these texts; the answers are what matters here.
  const auto schema = compiled("rules: [{pattern: '(a+)+$', type: null}, {pattern: '^(a|aa)*c$', type: int}]");
  ASSERT_NE(schema, nullptr);
  const std::string run(100000, 'a');
  // Ending in "b", the text fails the first rule and also the second, which needs a final "c", so
  // it is a string.
  EXPECT_TRUE(matches(schema->resolve(run + "b"), str_()));
  // The run at the end satisfies '(a+)+$', because the match may start after the leading "b".
  EXPECT_TRUE(matches(schema->resolve("b" + run), null_()));
  EXPECT_TRUE(matches(schema->resolve(run + "c"), str_()));  // the int rule matches, "aa...c" is no integer
}

// Anchored patterns skip the engine when the first byte cannot start a match; the result must be the engine's.
TEST(SchemaRule, TheFirstByteShortcutAgreesWithAFullSearch) {
  // The patterns cover a '^' that binds to one branch only ("^a|b" matches "xb"), bracket sets
  // opening with ']' or holding '|', POSIX classes, the case-insensitive flag, empty matches and
  // optional first items, where the first byte of a match is not fixed.
  const char* patterns[] = {"^(on|off)$", "^[0-9]+$",  "^0x[0-9a-f]+$", "^a|b",    "^(a|b)c",   "^[]a]x", "^[^a]",
                            "^a*b",       "^$",        "^(?i)on",       "^v[0-9]", "^\\.5",     "^[[:digit:]]z",
                            "^(ab)|c",    "^[|]a",     "^\\|a|b",       "x",       "^(?:a)?b",
                            // A repeated '^' may match nowhere, so these match anywhere: no first-byte test.
                            "^*b",        "^?b",       "^{0,2}b",       "^+b"};
  // The alphabet holds the first bytes the patterns test for plus others, so the shortcut is
  // exercised both where it skips and where it passes.
  const char alphabet[] = {'a', 'b', 'c', 'o', 'n', 'f', 'O', 'N', '0', '1', '9', 'x', '.', '5', ']', '|', 'v', 'z'};
  std::mt19937 rng(151);
  std::vector<std::string> texts = {"", "on", "off", "ON", "0x1f", "b", "ab", "cb", "]x", "|a", "xb", ".5"};
  // The random texts are 0 to 4 bytes long.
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
    // Wrapped in a group the pattern means the same, but no longer opens with '^': the engine alone decides.
    auto compiled_reference = SchemaRule::compile("(?:" + std::string(pattern) + ")", ValueType::Str);
    ASSERT_TRUE(std::holds_alternative<SchemaRule>(compiled_reference)) << pattern;
    const SchemaRule& reference = std::get<SchemaRule>(compiled_reference);
    for (const std::string& text : texts) {
      EXPECT_EQ(rule.matches(text), reference.matches(text)) << pattern << " on '" << text << "'";
    }
  }
  // Spot checks of what the engine decides, so that the comparison above is not between two wrong answers.
  const std::pair<const char*, std::vector<std::pair<const char*, bool>>> spot[] = {
      {"^a|b", {{"xb", true}, {"a", true}, {"x", false}}},
      {"^(on|off)$", {{"on", true}, {"off", true}, {"onn", false}, {"ON", false}, {"", false}}},
      {"^(?i)on", {{"oN!", true}, {"xon", false}}},
      {"^[[:digit:]]z", {{"7z", true}, {"az", false}}},
      {"^[]a]x", {{"]x", true}, {"ax", true}, {"bx", false}}},
      {"^$", {{"", true}, {"a", false}}},
      {"x", {{"0x1F", true}, {"abc", false}}},
      {"^*b", {{"ab", true}, {"a", false}}},
      {"^?b", {{"cb", true}}},
  };
  for (const auto& [pattern, cases] : spot) {
    auto compiled_rule = SchemaRule::compile(pattern, ValueType::Str);
    const SchemaRule& rule = std::get<SchemaRule>(compiled_rule);
    for (const auto& [text, expected] : cases) EXPECT_EQ(rule.matches(text), expected) << pattern << " on " << text;
  }
}

// The registry lives as long as the process and nothing leaves it, so registering tests run in a child process
// of their own: other tests see only the built-in schemas. The body lists what went wrong; the child exits 0
// when nothing did.
template <typename Body>
[[noreturn]] void run_isolated(Body body) {
  // body runs in the death-test child. Its problems go to stderr, which the "^$" matcher requires
  // to be empty, so any problem fails the exit code and also shows in the message.
  const std::string problems = body();
  std::fputs(problems.c_str(), stderr);
  std::exit(problems.empty() ? 0 : 1);
}

// Starts with exactly the four built-ins, registers "hex", then replaces it and "core". The checks
// depend on this order because nothing is ever removed from the registry.
std::string registry_holds_the_built_ins_and_registered_definitions() {
  std::string problems;
  auto check = [&problems](bool ok, const char* what) {
    if (!ok) problems += std::string(what) + "\n";
  };
  auto names = schema_names();
  for (const char* builtin : {"failsafe", "json", "core", "yaml1.1"}) {
    check(std::find(names.begin(), names.end(), builtin) != names.end(), builtin);
  }
  check(names.size() == 4, "only the built-ins at first");
  // Built-in names give handles equal to the static ones, and a built-in has no definition to look
  // up.
  check(lookup_schema("core") == SchemaHandle::core(), "core handle");
  check(lookup_schema("yaml1.1") == SchemaHandle::yaml11(), "yaml1.1 handle");
  check(lookup_definition("core") == nullptr, "no definition for a built-in");
  check(!lookup_schema("hex").has_value(), "hex absent before registration");

  const auto schema = compiled("extends: core\nrules: [{pattern: '^0x', type: str}]");
  register_compiled_schema("hex", schema);
  check(lookup_definition("hex") == schema, "definition registered");
  const auto handle = lookup_schema("hex");
  check(handle && handle->custom_schema() == schema.get(), "handle registered");
  // lookup_schema matches names exactly, so "Hex" misses the registered "hex".
  check(!lookup_schema("Hex").has_value(), "names are stored verbatim");
  check(schema_names().size() == 5, "five names");

  // A schema extending a registered one chains through it, and keeps it after a replacement.
  const auto child = compiled("extends: HEX\nrules: [{pattern: '^7$', type: float}]");
  // child was compiled while the first hex definition was registered, found through "HEX" because
  // extends ignores case. The checks below show that child keeps that old definition after the
  // replacement, while lookup_schema returns the new one.
  register_compiled_schema("hex", compiled("rules: []"));
  check(matches(child->resolve("7"), float_(7.0)), "child rule");
  check(matches(child->resolve("0x10"), str_()), "base rule through the chain");
  check(matches(child->resolve("16"), int_(16)), "core under the base");
  check(matches(resolve_scalar(*lookup_schema("hex"), "16"), str_()), "replaced definition");

  // A built-in name can be registered over; the registry then answers with the custom handle.
  register_compiled_schema("core", compiled("rules: []"));
  // "core" was registered again rather than added, so the name count stays at five.
  check(lookup_schema("core")->kind() == SchemaKind::Custom, "core replaced in the registry");
  check(schema_names().size() == 5, "still five names");
  return problems;
}

// Four threads each compile, register under their own name and look up 200 times. Failures are
// counted in per-thread slots, so the test itself needs no locking. Afterwards exactly four new
// names must exist, since registering a name again does not add it.
std::string registry_serves_several_threads_at_once() {
  constexpr int threads = 4;
  constexpr int rounds = 200;
  std::vector<std::thread> workers;
  std::vector<int> failures(threads, 0);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, &failures] {
      const std::string name = "thread-" + std::to_string(t);
      const std::string word = "t" + std::to_string(t);
      for (int i = 0; i < rounds; ++i) {
        // Each round registers a fresh definition under the same name while the other threads do
        // the same with theirs.
        const auto schema = compile_schema("extends: core\nrules: [{pattern: '^" + word + "$', type: null}]");
        const auto* compiled_schema = std::get_if<std::shared_ptr<const CustomSchema>>(&schema);
        if (compiled_schema == nullptr) {
          ++failures[t];
          continue;
        }
        register_compiled_schema(name, *compiled_schema);
        const auto handle = lookup_schema(name);
        // Core under the custom rule still reads "12", and the thread's own word resolves as null
        // through its rule.
        if (!handle || !matches(resolve_scalar(*handle, "12"), int_(12)) ||
            !matches(resolve_scalar(*handle, word), null_())) {
          ++failures[t];
        }
        const auto names = schema_names();
        if (std::find(names.begin(), names.end(), name) == names.end()) ++failures[t];
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::string problems;
  for (int t = 0; t < threads; ++t) {
    if (failures[t] != 0) problems += "thread " + std::to_string(t) + ": " + std::to_string(failures[t]) + "\n";
  }
  if (schema_names().size() != 4 + threads) problems += "names after the threads\n";
  return problems;
}

TEST(SchemaRegistry, HoldsTheBuiltInsAndRegisteredDefinitions) {
  // The threadsafe style runs the child by re-executing the test binary instead of forking the
  // current process, which matters once threads have run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must exit 0 and leave stderr empty, which "^$" requires.
  EXPECT_EXIT(run_isolated(registry_holds_the_built_ins_and_registered_definitions), ::testing::ExitedWithCode(0),
              "^$");
}

TEST(SchemaRegistry, ServesSeveralThreadsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_isolated(registry_serves_several_threads_at_once), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace velmo
