/*
 * Tests the validation layer from its small parts up to whole texts. The small parts are
 * path_pattern_matches and required_path_segments on path strings, and append_resolved and
 * render_violations on message text. check_document is then run on trees loaded with merges
 * resolved, under the core, the failsafe or a rules-only custom schema. load_and_check is tested
 * over several documents, where violations gain a document number. The last tests compare three
 * routes over shared corpora and fixed texts: the tree check, load_and_check, and
 * conforms_quickly, which may only say yes where the tree finds nothing.
 */
#include "schema/validation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "load/load.hpp"
#include "schema/schema_language.hpp"

namespace velmo {
namespace {

using Check = ValidateRule::Check;

// Builds a ValidateRule from its four fields in order; the defaults give a rule that is not
// required and has type Null.
ValidateRule rule(std::optional<std::string> path, Check check, ValueType type = ValueType::Null,
                  bool required = false) {
  return ValidateRule{std::move(path), check, type, required};
}
ValidateRule type_rule(std::optional<std::string> path, ValueType type, bool required = false) {
  return rule(std::move(path), Check::Type, type, required);
}
// A rule that only asks for the path to exist with a non-null value; the Documents cases show its
// two messages, "required path is missing" and "required value is null or missing".
ValidateRule required_rule(std::string path) { return rule(std::move(path), Check::RequiredOnly, ValueType::Null, true); }

// Loads a single document with merge keys resolved, which the "merged values are checked" case
// needs. A load failure is recorded as a test failure, and a default Node is returned so the
// calling case still runs.
Node load(std::string_view text) {
  load::LoadOptions options;
  options.resolve_merges = true;
  load::LoadOneResult result = load::load_one(text, options);
  EXPECT_TRUE(std::holds_alternative<Node>(result)) << text;
  return std::holds_alternative<Node>(result) ? std::get<Node>(std::move(result)) : Node();
}

// Loads the text, checks it against the rules under the given schema and returns the rendered
// violations, so each case compares one string. The source text goes in beside the tree, and the
// violations carry line:column points, as the cases show.
std::string check(std::string_view text, const std::vector<ValidateRule>& rules,
                  const SchemaHandle& schema = SchemaHandle::core()) {
  const Node root = load(text);
  const std::vector<Violation> found = check_document(root, rules, schema, text);
  return render_violations(found);
}

// Each case gives a pattern, a concrete path and whether they match. "[*]" stands for exactly one
// index and ".*" for exactly one key; neither matches the container itself, a longer key or a
// deeper node, and a pattern must start with "$".
TEST(Validation, PathPatterns) {
  const struct {
    std::string_view pattern;
    std::string_view path;
    bool matches;
  } cases[] = {
      {"$.a", "$.a", true},
      {"$.a", "$.ab", false},
      {"$.a", "$", false},
      {"$", "$", true},
      {"$.items[*].name", "$.items[0].name", true},
      {"$.items[*].name", "$.items[12].name", true},
      {"$.items[*].name", "$.itemsX.name", false},
      {"$.items[*].name", "$.items.name", false},
      {"$.items[*].name", "$.items[0].names", false},
      {"$.items[*].name", "$.other[0].name", false},
      // "[*]" is one item: not the sequence, not a longer key, not a deeper node.
      {"$.items[*]", "$.items", false},
      {"$.items[*]", "$.items[3]", true},
      {"$.ports[*]", "$.ports_note[0]", false},
      {"$.items[*]", "$.items.a", false},
      {"$.items[*]", "$.items[3].deeper", false},
      {"$.items[*]", "$.items[3][4]", false},
      {"$.a[*][*]", "$.a[0][1]", true},
      {"$.a[*][*]", "$.a[0]", false},
      {"$.a[*][*]", "$.a[0].b", false},
      {"$[*]", "$[0]", true},
      {"[*]", "$[0]", false},
      // ".*" is one entry.
      {"$.a.*", "$.a.b", true},
      {"$.a.*", "$.a", false},
      {"$.a.*", "$.a.b.c", false},
      {"$.a.*", "$.a[0]", false},
      {"$.*.port", "$.web.port", true},
      {"$.*.port", "$.web.ports", false},
      {"$.*[*]", "$.x[2]", true},
      {"$.*", "$", false},
      // A star inside a key is text.
      {"$.*x", "$.*x", true},
      {"$.*x", "$.ax", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_pattern_matches(c.pattern, c.path), c.matches) << c.pattern << " vs " << c.path;
  }
}

// Writes a parsed path as "k:<key>" or "i:<index>" per segment, each followed by a space. nullopt
// becomes "none", so an empty segment list ("$." gives "") stays distinct from a path that is not
// looked up.
std::string segments_text(const std::optional<Path>& path) {
  if (!path) return "none";
  std::string out;
  for (const Segment& s : *path) {
    out += s.is_key() ? "k:" + s.key_text() : "i:" + std::to_string(s.index_value());
    out += ' ';
  }
  return out;
}

// The expected segments show what a required path can address directly: keys and signed or
// zero-padded indexes, with "$..a" read as the single key a. Wildcards, a bare "$", malformed
// brackets and an index too large to hold give none, which leaves such paths to the walk (see
// "required star is left to the walk").
TEST(Validation, RequiredPathSegments) {
  const struct {
    std::string_view path;
    std::string_view segments;
  } cases[] = {
      {"$.a", "k:a "},
      {"$.a.b", "k:a k:b "},
      {"$..a", "k:a "},
      {"$.a[0]", "k:a i:0 "},
      {"$.a[-1]", "k:a i:-1 "},
      {"$.a[+2]", "k:a i:2 "},
      {"$.a[007]", "k:a i:7 "},
      {"$.a[1][2]", "k:a i:1 i:2 "},
      {"$.a[1]b", "k:a i:1 k:b "},
      {"$.a[1].b", "k:a i:1 k:b "},
      {"$.", ""},
      // Not looked up.
      {"$", "none"},
      {"$a", "none"},
      {"a.b", "none"},
      {"$.a[*]", "none"},
      {"$.a[*].b", "none"},
      {"$.a[-]", "none"},
      {"$.a[+]", "none"},
      {"$.a[x]", "none"},
      {"$.a[]", "none"},
      {"$.a[1", "none"},
      {"$.a[1x]", "none"},
      {"$.a[+-1]", "none"},
      {"$.a[99999999999999999999]", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(segments_text(required_path_segments(c.path)), c.segments) << c.path;
}

// append_resolved takes the resolved value and the scalar's text. Strings are shown from the text,
// with quotes, backslashes and control characters escaped, while other kinds are shown from the
// Resolved alone. Floats keep ".0" when integral and switch to exponent form below 1e-4 and from
// 1e16: 1e-4 stays 0.0001 while 0.99e-4 becomes 9.9e-5, and 9999999999999998.0 stays fixed while
// 1e16 does not.
TEST(Validation, ResolvedValuesAsMessagesShowThem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    Resolved resolved;
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {Resolved::null(), "~", "Null"},
      {Resolved::boolean(true), "true", "Bool(true)"},
      {Resolved::boolean(false), "no", "Bool(false)"},
      {Resolved::integer(5), "5", "Int(5)"},
      {Resolved::integer(-9223372036854775807 - 1), "", "Int(-9223372036854775808)"},
      {Resolved::floating(0.5), "", "Float(0.5)"},
      {Resolved::floating(1.0), "", "Float(1.0)"},
      {Resolved::floating(-3.0), "", "Float(-3.0)"},
      {Resolved::floating(0.0), "", "Float(0.0)"},
      {Resolved::floating(-0.0), "", "Float(-0.0)"},
      {Resolved::floating(0.1 + 0.2), "", "Float(0.30000000000000004)"},
      {Resolved::floating(1e-4), "", "Float(0.0001)"},
      {Resolved::floating(0.99e-4), "", "Float(9.9e-5)"},
      {Resolved::floating(1e-5), "", "Float(1e-5)"},
      {Resolved::floating(1e15), "", "Float(1000000000000000.0)"},
      {Resolved::floating(9999999999999998.0), "", "Float(9999999999999998.0)"},
      {Resolved::floating(1e16), "", "Float(1e16)"},
      {Resolved::floating(1e20), "", "Float(1e20)"},
      {Resolved::floating(-1.5e300), "", "Float(-1.5e300)"},
      {Resolved::floating(5e-324), "", "Float(5e-324)"},
      {Resolved::floating(1.7976931348623157e308), "", "Float(1.7976931348623157e308)"},
      {Resolved::floating(nan), "", "Float(NaN)"},
      {Resolved::floating(inf), "", "Float(inf)"},
      {Resolved::floating(-inf), "", "Float(-inf)"},
      {Resolved::string(), "abc", "Str(\"abc\")"},
      {Resolved::string(), "", "Str(\"\")"},
      {Resolved::string(), "a\"b\\c", "Str(\"a\\\"b\\\\c\")"},
      {Resolved::string(), "l1\nl2\t\r", "Str(\"l1\\nl2\\t\\r\")"},
      {Resolved::string(), std::string_view("\x01\x7f\0", 3), "Str(\"\\u{1}\\u{7f}\\0\")"},
      {Resolved::string(), "\xc2\x85 \xc3\xa9", "Str(\"\\u{85} \xc3\xa9\")"},  // NEL escaped, é kept
  };
  for (const auto& c : cases) {
    // out starts empty, so the whole string is exactly what one call appends.
    std::string out;
    append_resolved(out, c.resolved, c.text);
    EXPECT_EQ(out, c.shown);
  }
}

// An empty list renders as an empty string. A violation with a source point is shown by
// line:column and one without by its path, and entries are joined by "; " in list order.
TEST(Validation, Rendering) {
  const std::vector<Violation> none;
  EXPECT_EQ(render_violations(none), "");
  const std::vector<Violation> two = {
      {"$.a", "expected int but got Null", SourcePoint{3, 5}, std::nullopt},
      {"$.b", "required path is missing", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(render_violations(two), "3:5: expected int but got Null; $.b: required path is missing");
}

// A schema defined by rules alone (no base): only "yes" and hexadecimal texts are anything but strings, so that
// the check is seen to resolve through the handle it is given.
SchemaHandle yes_and_hex_schema() {
  // Compiles the rules text into a CustomSchema. EXPECT is used rather than ASSERT because gtest's
  // ASSERT macros need a void function, so a failed compile instead makes std::get below throw.
  auto compiled = compile_schema(
      "rules:\n"
      "  - {pattern: '^yes$', type: bool}\n"
      "  - {pattern: '^0x[0-9a-fA-F]+$', type: int}\n");
  EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const CustomSchema>>(compiled));
  return SchemaHandle::custom(std::get<std::shared_ptr<const CustomSchema>>(std::move(compiled)));
}

// One Documents case: a name for the failure message, the YAML, its rules and the expected
// rendered string. Points are 1-based line:column of the offending node; for example, "port: abc"
// gives 1:7 because the value starts after the six bytes "port: ".
struct DocumentCase {
  std::string_view name;
  std::string_view yaml;
  std::vector<ValidateRule> rules;
  std::string_view expected;  // the rendered violations; empty when the document conforms
  // Core unless a case names another schema, so most cases leave it out.
  SchemaHandle schema = SchemaHandle::core();
};

// Each case checks a single document through check. Together they fix the message texts and show
// that non-scalars pass type rules. They show that plain empty, ~ and null values count as null
// while quoted or !!str-tagged empty ones do not, and that an alias reports the node it names.
// They also fix the order: required-path lookups come first, then the walk visits a node before
// its children and applies rules in the given order.
TEST(Validation, Documents) {
  // The failsafe schema reads every scalar as a string, so "port: 80" fails an int rule.
  const SchemaHandle strings_only = SchemaHandle::failsafe();
  // Under this schema only "yes" is a bool, so "no" stays a string in the "custom schema" case.
  const SchemaHandle custom = yes_and_hex_schema();
  const DocumentCase cases[] = {
      {"int conforms", "port: 80", {type_rule("$.port", ValueType::Int)}, ""},
      {"int violated", "port: abc", {type_rule("$.port", ValueType::Int)}, "1:7: expected int but got Str(\"abc\")"},
      {"no base reads strings", "port: 80", {type_rule("$.port", ValueType::Int)},
       "1:7: expected int but got Str(\"80\")", strings_only},
      {"quoted text resolves too", "a: \"5\"\nb: '1.5'\n",
       {type_rule("$.a", ValueType::Int), type_rule("$.b", ValueType::Float)}, ""},
      {"block scalar resolves too", "a: |\n  x\n", {type_rule("$.a", ValueType::Int)},
       "1:4: expected int but got Str(\"x\\n\")"},
      {"float shown", "r: 2.50", {type_rule("$.r", ValueType::Int)}, "1:4: expected int but got Float(2.5)"},
      {"custom schema", "a: yes\nb: 0x1F\nc: no\n",
       {type_rule("$.a", ValueType::Bool), type_rule("$.b", ValueType::Int), type_rule("$.c", ValueType::Bool)},
       "3:4: expected bool but got Str(\"no\")", custom},
      {"non-scalars pass a type rule", "a: [1]\nb: {c: 1}\n",
       {type_rule("$.a", ValueType::Int), type_rule("$.b", ValueType::Int)}, ""},
      {"required path missing", "other: 1", {required_rule("$.name")}, "$.name: required path is missing"},
      {"required value empty", "name:", {required_rule("$.name")}, "$.name: required value is null or missing"},
      {"required value null", "name: ~\nb: null\n", {required_rule("$.name"), required_rule("$.b")},
       "$.name: required value is null or missing; $.b: required value is null or missing"},
      {"quoted empty is a value", "name: ''", {required_rule("$.name")}, ""},
      {"required with type: null reported once", "name:", {type_rule("$.name", ValueType::Int, true)},
       "$.name: required value is null or missing"},
      {"required present", "name: x", {required_rule("$.name")}, ""},
      {"required root of empty text", "", {rule("$", Check::RequiredOnly, ValueType::Null, true)},
       "$: required value is null or missing"},
      {"required through a scalar", "a: 1", {required_rule("$.a.b")}, "$.a.b: required path is missing"},
      {"required index from the end", "items: [1, 2]", {required_rule("$.items[-1]"), required_rule("$.items[-2]")},
       ""},
      {"required index beyond the end", "items: [1, 2]",
       {required_rule("$.items[2]"), required_rule("$.items[-3]"), required_rule("$.items[0]")},
       "$.items[2]: required path is missing; $.items[-3]: required path is missing"},
      {"required key into a sequence", "items: [1]", {required_rule("$.items.a")},
       "$.items.a: required path is missing"},
      {"required star is left to the walk", "items:\n- name: a\n- other: b\n- name:\n",
       {required_rule("$.items[*].name")}, "$.items[2].name: required value is null or missing"},
      {"star matches items, not the sequence", "items:\n  - 1\n  - x\n  - 3\n",
       {type_rule("$.items[*]", ValueType::Int)}, "3:5: expected int but got Str(\"x\")"},
      {"sequence_of", "items: [1, x, 2.5, [y], 3]", {rule("$.items", Check::SequenceOf, ValueType::Int)},
       "1:12: expected sequence element int but got Str(\"x\"); "
       "1:15: expected sequence element int but got Float(2.5)"},
      {"sequence_of on a mapping", "items: {a: x}", {rule("$.items", Check::SequenceOf, ValueType::Int)}, ""},
      {"sequence_of item paths", "items: [x]", {rule("$.items", Check::SequenceOf, ValueType::Int)},
       "1:9: expected sequence element int but got Str(\"x\")"},
      {"mapping_of", "env:\n  A: 1\n  B: x\n  C: [2]\n", {rule("$.env", Check::MappingOf, ValueType::Str)},
       "2:6: expected mapping value str but got Int(1)"},
      {"mapping_of on a sequence", "env: [1]", {rule("$.env", Check::MappingOf, ValueType::Str)}, ""},
      {"pathless rule meets every node", "a: 1\nb: [x, true]\n", {type_rule(std::nullopt, ValueType::Str)},
       "1:4: expected str but got Int(1); 2:8: expected str but got Bool(true)"},
      {"required-path violations first", "a: x", {type_rule("$.a", ValueType::Int), required_rule("$.b")},
       "$.b: required path is missing; 1:4: expected int but got Str(\"x\")"},
      {"walk order: node, then children, rules in order", "a: x\nb:\n  c: y\n",
       {type_rule("$.b.c", ValueType::Int), type_rule(std::nullopt, ValueType::Bool)},
       "1:4: expected bool but got Str(\"x\"); 3:6: expected int but got Str(\"y\"); "
       "3:6: expected bool but got Str(\"y\")"},
      {"line 3, column 1", "[1,\n2,\nx]", {rule("$", Check::SequenceOf, ValueType::Int)},
       "3:1: expected sequence element int but got Str(\"x\")"},
      {"CR LF line ends", "a: 1\r\nb: x\r\n", {type_rule("$.b", ValueType::Int)}, "2:4: expected int but got Str(\"x\")"},
      {"columns count bytes", "\xc3\xa9\xc3\xa9: x", {type_rule("$.\xc3\xa9\xc3\xa9", ValueType::Int)},
       "1:7: expected int but got Str(\"x\")"},
      {"keys are not escaped", "a.b: x", {type_rule("$.a.b", ValueType::Int)}, "1:6: expected int but got Str(\"x\")"},
      {"complex keys", "? [k]\n:\n", {required_rule("$.(complex)")},
       // The lookup finds no key with that text; the walk names the entry by it.
       "$.(complex): required path is missing; $.(complex): required value is null or missing"},
      {"nested sequence paths", "- - x\n", {type_rule("$[0][0]", ValueType::Int)}, "1:5: expected int but got Str(\"x\")"},
      // An alias is checked as the node it names, which gives the position.
      {"alias to a scalar", "b: &b abc\nport: *b\n", {type_rule("$.port", ValueType::Int)},
       "1:7: expected int but got Str(\"abc\")"},
      {"alias to a fitting scalar", "b: &b 80\nport: *b\n", {type_rule("$.port", ValueType::Int)}, ""},
      {"alias names the latest anchor", "a: &x 1\nb: &x y\nc: *x\n", {type_rule("$.c", ValueType::Int)},
       "2:7: expected int but got Str(\"y\")"},
      {"alias to null is absent", "n: &n ~\nname: *n\n", {required_rule("$.name")},
       "$.name: required value is null or missing"},
      {"alias walked into", "l: &l [1, x]\nports: *l\n", {type_rule("$.ports[*]", ValueType::Int)},
       "1:11: expected int but got Str(\"x\")"},
      {"alias items of sequence_of", "x: &x abc\nitems: [1, *x]\n", {rule("$.items", Check::SequenceOf, ValueType::Int)},
       "1:7: expected sequence element int but got Str(\"abc\")"},
      {"alias values of mapping_of", "x: &x 1\nenv: {A: *x}\n", {rule("$.env", Check::MappingOf, ValueType::Str)},
       "1:7: expected mapping value str but got Int(1)"},
      {"required through an alias", "b: &b {port: 1}\nuse: *b\n", {required_rule("$.use.port")}, ""},
      {"anchored key", "? &k a\n: *k\n", {type_rule("$.a", ValueType::Int)}, "1:6: expected int but got Str(\"a\")"},
      // What `required` takes as a value is no null for a type either.
      {"quoted empty is a string", "a: ''\nb: \"\"\nc: \"null\"\nd: !!str\n",
       {type_rule("$.a", ValueType::Str), type_rule("$.b", ValueType::Str), type_rule("$.c", ValueType::Str),
        type_rule("$.d", ValueType::Str)}, ""},
      {"plain empty is null", "a:\nb: ~\n", {type_rule("$.a", ValueType::Str), type_rule("$.b", ValueType::Str)},
       "1:3: expected str but got Null; 2:4: expected str but got Null"},
      {"quoted empty item", "items: ['', x]\n", {rule("$.items", Check::SequenceOf, ValueType::Null)},
       "1:9: expected sequence element null but got Str(\"\"); 1:13: expected sequence element null but got Str(\"x\")"},
      // Merged copies have no source range.
      {"merged values are checked", "base: &b {port: x}\nuse:\n  <<: *b\n", {type_rule("$.use.port", ValueType::Int)},
       "$.use.port: expected int but got Str(\"x\")"},
  };
  // Streams the case name so that a failure says which case it was.
  for (const DocumentCase& c : cases) EXPECT_EQ(check(c.yaml, c.rules, c.schema), c.expected) << c.name;
}

// The first and third documents each break one rule and the second conforms, so exactly two
// violations come back. Document numbers count from 1 and are set only when the text holds more
// than one document; render_violations then prefixes each entry with "document N, ".
TEST(Validation, EveryDocumentIsChecked) {
  const std::string_view text = "port: abc\n---\nport: 80\n---\nother: 1\n";
  const std::vector<ValidateRule> rules = {type_rule("$.port", ValueType::Int), required_rule("$.port")};
  load::LoadOptions options;
  options.resolve_merges = true;
  auto result = load_and_check(text, options, rules, SchemaHandle::core());
  // The ASSERT stops the test before std::get would throw on a LoadError.
  ASSERT_TRUE(std::holds_alternative<std::vector<Violation>>(result));
  const std::vector<Violation> expected = {
      {"$.port", "expected int but got Str(\"abc\")", SourcePoint{1, 7}, 1},
      {"$.port", "required path is missing", std::nullopt, 3},
  };
  EXPECT_EQ(std::get<std::vector<Violation>>(result), expected);
  EXPECT_EQ(render_violations(expected),
            "document 1, 1:7: expected int but got Str(\"abc\"); document 3, $.port: required path is missing");
  // One document names none.
  auto one = load_and_check("port: abc\n", options, rules, SchemaHandle::core());
  ASSERT_TRUE(std::holds_alternative<std::vector<Violation>>(one));
  // at(0) throws if no violation came back, so that case fails the test instead of reading past
  // the end.
  EXPECT_EQ(std::get<std::vector<Violation>>(one).at(0).document, std::nullopt);
}

// a0 holds ten plain scalars and each later aN lists the one before it ten times, so a8 alone
// expands to 10^9 scalars. Every leaf is a string, which meets the Str rule, and sequences pass a
// type rule, so the bound message is the only output expected.
TEST(Validation, AliasExpansionIsBounded) {
  // Ten aliases of ten aliases, nine levels deep: the walk stops following them and says so.
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    const std::string prev = "*a" + std::to_string(i - 1);
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) text += (j ? ", " : "") + prev;
    text += "]\n";
  }
  const std::vector<ValidateRule> rules = {type_rule(std::nullopt, ValueType::Str)};
  const std::string found = check(text, rules);
  // The message is preceded by the node's point or path, so only its tail is searched for.
  EXPECT_NE(found.find(": aliases expand beyond what validation follows"), std::string::npos) << found;
  EXPECT_EQ(found.find(';'), std::string::npos) << found;  // reported once
}

// check_document returns the fields unrendered: path, message, point and a null document number.
// The required-path violation comes ahead of the walk's, and the item path names its index,
// "$.a[1]", although the rule names only "$.a".
TEST(Validation, ViolationFields) {
  const std::string_view text = "a:\n  - 1\n  - x\n";
  const Node root = load(text);
  const std::vector<ValidateRule> rules = {rule("$.a", Check::SequenceOf, ValueType::Int), required_rule("$.z")};
  const std::vector<Violation> found = check_document(root, rules, SchemaHandle::core(), text);
  const std::vector<Violation> expected = {
      {"$.z", "required path is missing", std::nullopt, std::nullopt},
      {"$.a[1]", "expected sequence element int but got Str(\"x\")", SourcePoint{3, 5}, std::nullopt},
  };
  EXPECT_EQ(found, expected);
}

// A tree built in memory has no source ranges and the text passed is empty, so the violation falls
// back to its path.
TEST(Validation, NodesWithoutSourceRangeHaveNoPosition) {
  Node root = Node::mapping();
  root.pairs().insert(Node::scalar(SharedText::copy_of("a")), Node::scalar(SharedText::copy_of("x")));
  const std::vector<ValidateRule> rules = {type_rule("$.a", ValueType::Int)};
  EXPECT_EQ(render_violations(check_document(root, rules, SchemaHandle::core(), "")),
            "$.a: expected int but got Str(\"x\")");
}

TEST(Validation, ManyRulesAreAllApplied) {
  // More rules than the walk tracks in its bit set: each one still meets its node.
  std::string text;
  std::vector<ValidateRule> rules;
  std::string expected;
  // Key k<i> sits on line i+1, and its single item "v" fails the int rule.
  for (int i = 0; i < 70; ++i) {
    text += "k" + std::to_string(i) + ": [v]\n";
    rules.push_back(type_rule("$.k" + std::to_string(i) + "[0]", ValueType::Int));
    if (!expected.empty()) expected += "; ";
    // The column of "v" is the key's digit count plus 5: in "k12: [v]" it follows "k", two digits,
    // ":", a space and "[", which puts it at column 7.
    expected += std::to_string(i + 1) + ":" + std::to_string(std::to_string(i).size() + 5) +
                ": expected int but got Str(\"v\")";
  }
  // All 70 violations must appear, in line order.
  EXPECT_EQ(check(text, rules), expected);
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Merges are resolved as in load, so every route below reads the same trees.
load::LoadOptions validation_options() {
  load::LoadOptions options;
  options.resolve_merges = true;
  return options;
}

// What the tree alone says: the rendered violations, or the load error's text.
std::string tree_verdict(std::string_view text, std::span<const ValidateRule> rules, const SchemaHandle& schema) {
  // The reference route loads every document and then checks the trees; a load error becomes text
  // so it can still be compared.
  load::LoadAllResult loaded = load::load_all(text, validation_options());
  if (const LoadError* e = std::get_if<LoadError>(&loaded)) return "load error: " + e->text;
  const std::vector<Node>& roots = std::get<std::vector<Node>>(loaded);
  // A text with no documents is still checked once, against a default Node, so rules on the root
  // still meet it.
  if (roots.empty()) return render_violations(check_document(Node(), rules, schema, text));
  return render_violations(check_documents(roots, rules, schema, text));
}

// The combined route loads and checks in one call; QuickPassAgreesWithTheTree requires its string
// to equal tree_verdict's for every text, load errors included.
std::string combined_verdict(std::string_view text, std::span<const ValidateRule> rules, const SchemaHandle& schema) {
  auto result = load_and_check(text, validation_options(), rules, schema);
  if (const LoadError* e = std::get_if<LoadError>(&result)) return "load error: " + e->text;
  return render_violations(std::get<std::vector<Violation>>(result));
}

// Rule sets for texts of every kind: none at all (only the load's own checks), rules most configuration files
// meet, and rules that many break.
std::vector<std::vector<ValidateRule>> rule_sets() {
  // Seven sets, from no rules at all to pathless rules that meet every node and star patterns that
  // meet many, so the quick pass is tried both on rules that hold and on rules that fail.
  return {
      {},
      {type_rule("$.apiVersion", ValueType::Str), type_rule("$.kind", ValueType::Str),
       rule("$.metadata.labels", Check::MappingOf, ValueType::Str), type_rule("$.metadata.name", ValueType::Str),
       type_rule("$.spec.replicas", ValueType::Int), type_rule("$.name", ValueType::Str),
       type_rule("$.services[*].image", ValueType::Str), rule("$.jobs[*].steps", Check::SequenceOf, ValueType::Str),
       type_rule("$.version", ValueType::Str)},
      {rule("$.metadata", Check::RequiredOnly, ValueType::Null, true), required_rule("$.spec.template"),
       required_rule("$.items[0]"), required_rule("$.jobs"), type_rule("$[*]", ValueType::Str, true)},
      {type_rule(std::nullopt, ValueType::Str)},
      {rule(std::nullopt, Check::RequiredOnly, ValueType::Null, true)},
      {rule(std::nullopt, Check::MappingOf, ValueType::Str), rule(std::nullopt, Check::SequenceOf, ValueType::Str)},
      {type_rule("$.*", ValueType::Str), type_rule("$[*].*", ValueType::Str), type_rule("$.*[*][*]", ValueType::Int),
       type_rule("$.*.*", ValueType::Str, true)},
  };
}

std::vector<std::string> texts_below(const fs::path& root, std::string_view file_name) {
  std::vector<std::string> texts;
  // A missing root gives no texts, which the caller's size checks then report.
  if (!fs::is_directory(root)) return texts;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (file_name.empty() ? !(name.ends_with(".yaml") || name.ends_with(".yml")) : name != file_name) continue;
    // Binary mode keeps CR LF and every other byte as stored, so the loader sees the file
    // unchanged.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  return texts;
}

TEST(Validation, QuickPassAgreesWithTheTree) {
  std::vector<std::string> texts = texts_below(fs::path(VELMO_SHARED_DIR) / "real-world-yaml", "");
  const std::size_t real_world = texts.size();
  // The size floors make a missing or moved corpus fail loudly instead of passing on no texts.
  ASSERT_GT(real_world, 500u) << "the real-world YAML files are missing from " << VELMO_SHARED_DIR;
  for (std::string& t : texts_below(fs::path(VELMO_SHARED_DIR) / "yaml-test-suite", "in.yaml")) {
    texts.push_back(std::move(t));
  }
  ASSERT_GT(texts.size(), real_world + 300);
  // Texts the quick pass must leave to the tree, or read right.
  for (std::string_view t : {"a: 1\na: 2\n", "a: 1\n'a': 2\n", "~: 1\nnull: 2\n", "a: &x 1\nb: *x\n",
                             "b: &b {c: 1}\na: {<<: *b}\n", "--- a: 1\n--- b: x\n", "--- a: x\n--- b: 1\n",
                             "# only a comment\n", "", "? [k]\n: v\n", "a: [\n", "a:\n  b: {c: 1, c: 2}\n",
                             "[1, 2, {a: b}]\n", "a: !!str\nb: !x\n", "a: ''\nb: \"\"\nc:\n",
                             "a: \"null\"\nb: !!str ~\nc: ~\n", "--- a: 1\n---\n--- b: 2\n", "---\n--- a: 1\n",
                             "a: 1\n...\n# end\n", "- {a: [1, x]}\n- {b: [y]}\n"}) {
    texts.emplace_back(t);
  }
  // Core, the string-only failsafe schema and the rules-only custom one, so that schema-dependent
  // resolution reaches the quick pass too.
  const SchemaHandle schemas[] = {SchemaHandle::core(), SchemaHandle::failsafe(), yes_and_hex_schema()};
  std::size_t quick = 0;
  for (const std::vector<ValidateRule>& rules : rule_sets()) {
    for (const SchemaHandle& schema : schemas) {
      for (const std::string& text : texts) {
        // The tree verdict is the reference for both other routes.
        const std::string expected = tree_verdict(text, rules, schema);
        // conforms_quickly may say no for any text, but a yes must come with an empty tree
        // verdict.
        if (conforms_quickly(text, validation_options(), rules, schema)) {
          ++quick;
          ASSERT_EQ(expected, "") << "conforms quickly but not through the tree:\n" << text;
        }
        // The combined route must match the tree for every text, whether or not the quick pass
        // answered.
        ASSERT_EQ(combined_verdict(text, rules, schema), expected) << text;
      }
    }
  }
  // The quick pass answers for most conforming texts (so it is not a pass that always defers).
  EXPECT_GT(quick, texts.size());
}

// A small configuration text that meets every rule, including a required star path with a type and
// a negative index. The quick pass is expected to accept it rather than defer.
TEST(Validation, QuickPassTakesPlainConfigurationText) {
  const std::string_view text =
      "items:\n"
      "  - name: web\n    replicas: 3\n    labels: {app: web, tier: front}\n    ports: [80, 443]\n"
      "  - name: db\n    replicas: 1\n    labels: {app: db}\n    ports: [5432]\n";
  const std::vector<ValidateRule> rules = {
      required_rule("$.items"), type_rule("$.items[*].name", ValueType::Str, true),
      type_rule("$.items[*].replicas", ValueType::Int), rule("$.items[*].labels", Check::MappingOf, ValueType::Str),
      rule("$.items[*].ports", Check::SequenceOf, ValueType::Int), required_rule("$.items[-1].labels.app")};
  EXPECT_TRUE(conforms_quickly(text, validation_options(), rules, SchemaHandle::core()));
  // Each change breaks one rule: the quick pass says no, and the full check names the place.
  const struct {
    std::string_view from, to, message;
  } breaks[] = {
      {"replicas: 1", "replicas: one", "7:15: expected int but got Str(\"one\")"},
      {"[5432]", "[5432, x]", "9:19: expected sequence element int but got Str(\"x\")"},
      {"{app: db}", "{app: 1}", "8:19: expected mapping value str but got Int(1)"},
      {"name: db", "name:", "$.items[1].name: required value is null or missing"},
      {"{app: db}", "{other: db}", "$.items[-1].labels.app: required path is missing"},
  };
  for (const auto& b : breaks) {
    std::string changed(text);
    // Replaces the first occurrence of from; each from string appears once in the text.
    changed.replace(changed.find(b.from), b.from.size(), b.to);
    EXPECT_FALSE(conforms_quickly(changed, validation_options(), rules, SchemaHandle::core())) << b.to;
    EXPECT_EQ(combined_verdict(changed, rules, SchemaHandle::core()), b.message) << b.to;
  }
}

}  // namespace
}  // namespace velmo
