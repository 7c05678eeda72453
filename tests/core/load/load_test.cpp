/*
 * Exercises load_one and load_all, which parse text into Node trees, through small helpers that
 * unwrap their variant results or record a non-fatal failure. load_error runs both entry points on
 * one text and checks that they agree on whether they fail, with which kind and with which
 * message, so most error tests cover both calls at once. Parameterised suites cover a second
 * document refused under single_document, aliases inside their own anchored node, and a table of
 * error kinds. Standalone tests cover source ranges, comments, tags, chomping, merge-key
 * resolution and its copy budget, depth limits and oversized inputs.
 */
#include "load/load.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "load/merge.hpp"

#include "tree/pairs.hpp"

namespace velmo::load {
namespace {

// Builds an untagged scalar owning a copy of the text; value_at uses it as the lookup key, so it
// matches loaded keys of that text whatever their quoting.
Node plain(std::string_view text) { return Node::scalar(SharedText::copy_of(text)); }

using Kind = LoadError::Kind;

// With duplicates allowed, a later key replaces the earlier value in place, as
// DuplicateValueStaysInTheFirstPosition shows, instead of failing the load.
LoadOptions allowing_duplicates() {
  LoadOptions options;
  options.allow_duplicate_keys = true;
  return options;
}

// Used where a test must get the same outcome with and without these relaxations, as
// RecursiveAliases does by looping over both.
LoadOptions allowing_duplicates_and_merges() {
  LoadOptions options = allowing_duplicates();
  options.resolve_merges = true;
  return options;
}

// Depth counts collection nesting: per the LoadErrors cases, a flat mapping passes at 1, any
// collection (even an empty one) fails at 0, and ten nested flow sequences need a limit of 10.
LoadOptions with_depth(std::uint64_t max_depth) {
  LoadOptions options;
  options.max_depth = max_depth;
  return options;
}

// On error this records a non-fatal failure and returns a default Node, so the caller's later
// checks run on an empty node rather than throwing from std::get on the wrong alternative.
Node loaded(std::string_view text, const LoadOptions& options = {}) {
  LoadOneResult result = load_one(text, options);
  if (auto* error = std::get_if<LoadError>(&result)) {
    ADD_FAILURE() << "load failed: " << error->text;
    return Node();
  }
  return std::get<Node>(std::move(result));
}

// The load_all counterpart: on error it returns an empty vector, so callers that assert a document
// count stop there.
std::vector<Node> loaded_all(std::string_view text, const LoadOptions& options = {}) {
  LoadAllResult result = load_all(text, options);
  if (auto* error = std::get_if<LoadError>(&result)) {
    ADD_FAILURE() << "load failed: " << error->text;
    return {};
  }
  return std::get<std::vector<Node>>(std::move(result));
}

// Returns the error both entry points agree on, or nullopt when both load; document and place are
// not compared because load_all also names the document and load_one never does.
std::optional<LoadError> load_error(std::string_view text, const LoadOptions& options = {}) {
  LoadOneResult one = load_one(text, options);
  LoadAllResult all = load_all(text, options);
  const LoadError* one_error = std::get_if<LoadError>(&one);
  const LoadError* all_error = std::get_if<LoadError>(&all);
  // A text that fails in only one entry point records a failure here and then yields nullopt
  // below.
  EXPECT_EQ(one_error == nullptr, all_error == nullptr) << text;
  if (one_error == nullptr || all_error == nullptr) return std::nullopt;
  // Kind and text must match exactly; the error tests compare only against the load_one copy
  // returned below.
  EXPECT_EQ(one_error->kind, all_error->kind) << text;
  EXPECT_EQ(one_error->text, all_error->text) << text;
  return *one_error;
}

// A missing key records a failure and yields a function-local static default node, so a reference
// can still be returned and nested calls like value_at(value_at(...)) keep running.
const Node& value_at(const Node& mapping, std::string_view key) {
  const Node* value = mapping.pairs().find(plain(key));
  EXPECT_NE(value, nullptr) << key;
  static const Node missing;
  return value != nullptr ? *value : missing;
}

// Keys come back in entry order as their scalar text, which is how the tests check both order and
// merge results.
std::vector<std::string> keys_of(const Node& mapping) {
  std::vector<std::string> keys;
  for (const PairEntry& entry : mapping.pairs()) keys.emplace_back(entry.key().value().view());
  return keys;
}

// Texts holding only whitespace or comments give a null node from load_one and no documents from
// load_all, unlike an explicit empty document, which loads as an empty plain scalar.
TEST(Load, TextsWithoutContent) {
  for (std::string_view blank : {"", "  \t\n\r\n", "\xC2\xA0\n\xE3\x80\x80"}) {
    EXPECT_TRUE(loaded(blank).is_null());
    EXPECT_TRUE(loaded_all(blank).empty());
  }
  // Comments alone hold no document (as in the YAML test suite's 8G76 and 98YD).
  for (std::string_view comments : {"# only a comment\n", "# one\n\n  # two", "# c\n...\n# d\n"}) {
    EXPECT_TRUE(loaded(comments).is_null()) << comments;
    EXPECT_TRUE(loaded_all(comments).empty()) << comments;
  }
}

// load_one keeps only the last document of a stream, here the mapping with key b; load_all returns
// every document in order.
TEST(Load, OneGivesTheLastDocumentAllGivesEach) {
  constexpr std::string_view kText = "a: 1\n---\nb: 2\n";
  EXPECT_EQ(keys_of(loaded(kText)), std::vector<std::string>{"b"});
  const std::vector<Node> documents = loaded_all(kText);
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(keys_of(documents[0]), std::vector<std::string>{"a"});
  EXPECT_EQ(keys_of(documents[1]), std::vector<std::string>{"b"});
}

LoadOptions single_document() {
  LoadOptions options;
  options.single_document = true;
  return options;
}

// One text loaded with single_document; where is the exact suffix the error message must end with.
struct ExtraDocumentCase {
  std::string_view text;
  std::string where;  // as the error names the second document's start; empty: the text loads
};

class SingleDocument : public ::testing::TestWithParam<ExtraDocumentCase> {};

// Under single_document, load_one must stop at the second document's start and report
// ExtraDocument, and the rendered message is the fixed phrase followed by that position suffix.
TEST_P(SingleDocument, ASecondDocumentIsRefusedAtItsStart) {
  const ExtraDocumentCase& c = GetParam();
  const LoadOneResult result = load_one(c.text, single_document());
  const LoadError* error = std::get_if<LoadError>(&result);
  if (c.where.empty()) {
    EXPECT_EQ(error, nullptr) << c.text << ": " << (error ? error->where : "");
    return;
  }
  ASSERT_NE(error, nullptr) << c.text;
  EXPECT_EQ(error->kind, Kind::ExtraDocument) << c.text << ": " << error->text;
  EXPECT_EQ(error->where, c.where) << c.text;
  // The same position text appears in both the error's where field and the rendered message, so
  // both must change together.
  EXPECT_EQ(to_error(*error, 1000).render(),
            "YAML parse error: expected a single document in the stream, but found another document" + c.where);
  // A stream load takes every document (the unclosed one fails to parse there).
  const LoadAllResult all = load_all(c.text, single_document());
  const LoadError* all_error = std::get_if<LoadError>(&all);
  // load_all does not refuse the extra document, so it either loads or fails with a Parse error,
  // never with ExtraDocument.
  EXPECT_TRUE(all_error == nullptr || all_error->kind == Kind::Parse) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleDocument,
    ::testing::Values(ExtraDocumentCase{"a: 1\n---\n", " at char 5 line 2 column 1"},
                      ExtraDocumentCase{"a: 1\n---\nb: 2\n", " at char 5 line 2 column 1"},
                      ExtraDocumentCase{"--- x\n--- y\n", " at char 6 line 2 column 1"},
                      ExtraDocumentCase{"[1, 2]\n...\n---\n[3]\n", " at char 11 line 3 column 1"},
                      ExtraDocumentCase{"x\n...\ny\n", " at char 6 line 3 column 1"},
                      ExtraDocumentCase{"é: ü\n--- {}\n", " at char 5 line 2 column 1"},
                      // Whatever follows the second document's start is not read.
                      ExtraDocumentCase{"a: 1\n---\n[unclosed\n", " at char 5 line 2 column 1"},
                      ExtraDocumentCase{"a: 1\n", ""}, ExtraDocumentCase{"---\na: 1\n...\n", ""},
                      ExtraDocumentCase{"a: 1\n...\n# after the end\n", ""}, ExtraDocumentCase{"# c\n", ""},
                      ExtraDocumentCase{"", ""}));

// alias is the anchor name without its star, which the error text must equal; where is the
// rendered position suffix.
struct RecursiveAliasCase {
  std::string_view text;
  std::string alias;
  std::string where;  // empty: the text loads
};

class RecursiveAliases : public ::testing::TestWithParam<RecursiveAliasCase> {};

// Each case runs with default options and with duplicates and merges allowed, and the result must
// be the same either way; in the third case the alias is a merge value.
TEST_P(RecursiveAliases, AnAliasInsideItsOwnAnchoredNodeIsRefused) {
  const RecursiveAliasCase& c = GetParam();
  for (const LoadOptions& options : {LoadOptions{}, allowing_duplicates_and_merges()}) {
    const std::optional<LoadError> error = load_error(c.text, options);
    if (c.where.empty()) {
      EXPECT_FALSE(error.has_value()) << c.text << ": " << (error ? error->text : "");
      continue;
    }
    ASSERT_TRUE(error.has_value()) << c.text;
    EXPECT_EQ(error->kind, Kind::RecursiveAlias) << c.text << ": " << error->text;
    EXPECT_EQ(error->text, c.alias);
    EXPECT_EQ(error->where, c.where) << c.text;
    EXPECT_EQ(to_error(*error, 1000).render(), "YAML parse error: the alias *" + c.alias +
                                                   " lies inside the node its anchor names" + c.where);
  }
}

// In "&a [*a]" the alias follows the four characters "&a [", so char 4 column 5. In "b: &y [*x,
// *y]" the alias *x is fine because x's node is finished, while *y sits 21 characters in (10 for
// the first line plus "b: &y [*x, "), column 12. The last case shows that an anchor reused in a
// later document names the new, still open node.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecursiveAliases,
    ::testing::Values(
        RecursiveAliasCase{"&a [*a]", "a", " at char 4 line 1 column 5"},
        RecursiveAliasCase{"&a\n- x\n- [y, *a]\n", "a", " at char 13 line 3 column 7"},
        RecursiveAliasCase{"top: &m\n  inner:\n    <<: *m\n", "m", " at char 25 line 3 column 9"},
        RecursiveAliasCase{"&k {*k : 1}", "k", " at char 4 line 1 column 5"},
        RecursiveAliasCase{"a: &x [1]\nb: &y [*x, *y]\n", "y", " at char 21 line 2 column 12"},
        // An alias of a finished node, or of a redefined anchor that names a finished node, is no recursion.
        RecursiveAliasCase{"&a [&a x, *a]", "", ""},
        RecursiveAliasCase{"&a [&a [x], *a]", "", ""},
        RecursiveAliasCase{"a: &x [1]\nb: [*x, *x]\n", "", ""},
        RecursiveAliasCase{"--- &a [1]\n--- &a [*a]\n", "a", " at char 19 line 2 column 9"}));

// The first --- opens an empty document, the second opens the x document that ... closes, and the
// last --- opens another empty one, so three documents result.
TEST(Load, EmptyDocumentsAreEmptyPlainScalars) {
  const std::vector<Node> documents = loaded_all("---\n---\nx\n...\n---\n");
  ASSERT_EQ(documents.size(), 3u);
  EXPECT_EQ(documents[0], plain(""));
  EXPECT_EQ(documents[1], plain("x"));
  EXPECT_EQ(documents[2], plain(""));
}

// name labels the instantiated test; an empty key means the error text is not compared, as for
// complex keys whose text is a rendering.
struct ErrorCase {
  const char* name;
  std::string_view text;
  LoadOptions options;
  std::optional<LoadError::Kind> kind;  // nullopt: loads
  std::string key;                      // DuplicateKey: the key named
};

class LoadErrors : public ::testing::TestWithParam<ErrorCase> {};

// Only the error kind is always checked; the text is compared only when the case names a key.
TEST_P(LoadErrors, ReportsTheRightError) {
  const ErrorCase& c = GetParam();
  const std::optional<LoadError> error = load_error(c.text, c.options);
  ASSERT_EQ(error.has_value(), c.kind.has_value()) << (error ? error->text : "no error");
  if (!error) return;
  EXPECT_EQ(error->kind, *c.kind) << error->text;
  if (!c.key.empty()) {
    EXPECT_EQ(error->text, c.key);
  }
}


// The cases also fix precedence: a syntax error anywhere wins over both duplicates and depth,
// while between a duplicate and a too-deep value the one met first in the text wins. ~, null, NULL
// and empty keys never clash, complex keys compare by content regardless of quoting and key order,
// and an alias key compares as the node of the latest anchor of its name before it. The lambda
// names each instantiation after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadErrors,
    ::testing::Values(
        ErrorCase{"FlatAtDepthOne", "a: 1\n", with_depth(1), std::nullopt, ""},
        ErrorCase{"NestedAtDepthOne", "a: {b: 1}\n", with_depth(1), Kind::DepthExceeded, ""},
        ErrorCase{"ScalarAtDepthZero", "just text\n", with_depth(0), std::nullopt, ""},
        ErrorCase{"EmptyFlowAtDepthZero", "[]\n", with_depth(0), Kind::DepthExceeded, ""},
        ErrorCase{"DeepFlowNesting", "[[[[[[[[[[x]]]]]]]]]]", with_depth(9), Kind::DepthExceeded, ""},
        ErrorCase{"DeepFlowNestingWithinLimit", "[[[[[[[[[[x]]]]]]]]]]", with_depth(10), std::nullopt, ""},
        ErrorCase{"Duplicate", "{a: 1, a: 2}", {}, Kind::DuplicateKey, "a"},
        ErrorCase{"DuplicateInBlock", "a: 1\nb: 2\na: 3\nb: 4\n", {}, Kind::DuplicateKey, "a"},
        ErrorCase{"DuplicateInSecondDocument", "a: 1\n---\na: 1\na: 2\n", {}, Kind::DuplicateKey, "a"},
        ErrorCase{"DuplicateAllowed", "{a: 1, a: 2}", allowing_duplicates(), std::nullopt, ""},
        ErrorCase{"QuotedAndPlainLoadAlike", "{\"a\": 1, a: 2}", {}, Kind::DuplicateKey, "a"},
        ErrorCase{"CommentDoesNotMakeAnotherKey", "a: 1\n# note\na: 2\n", {}, Kind::DuplicateKey, "a"},
        // Keys are never resolved: a plain and a quoted number are both the key "1".
        ErrorCase{"PlainAndQuotedNumber", "1: a\n'1': b\n", {}, Kind::DuplicateKey, "1"},
        ErrorCase{"BlockScalarKey", "? |-\n  a\n: 1\na: 2\n", {}, Kind::DuplicateKey, "a"},
        ErrorCase{"TaggedStrIsText", "!!str 1: a\n'1': b\n", {}, Kind::DuplicateKey, "1"},
        ErrorCase{"AliasKey", "&a a: 1\n*a : 2\n", {}, Kind::DuplicateKey, "a"},
        ErrorCase{"AliasKeyAllowed", "&a a: 1\n*a : 2\n", allowing_duplicates(), std::nullopt, ""},
        ErrorCase{"AliasKeyOfACollection", "- &k [x, y]\n- {? [x, y] : 1, *k : 2}\n", {}, Kind::DuplicateKey, ""},
        ErrorCase{"AliasKeyNamesTheLatestAnchorBeforeIt", "a: &x c\nc: &x d\n*x : 1\n", {}, std::nullopt, ""},
        ErrorCase{"AliasKeyAfterARedefinition", "a: &x q\nb: &x a\n*x : 1\n", {}, Kind::DuplicateKey, "a"},
        ErrorCase{"ComplexKeysInAnotherOrderAndStyle", "? {a: 1, b: [x]}\n: 1\n? {'b': [\"x\"], a: 1}\n: 2\n", {},
                  Kind::DuplicateKey, ""},
        ErrorCase{"ComplexKeysWithDifferentData", "? {a: 1, b: [x]}\n: 1\n? {a: 1, b: ['1']}\n: 2\n", {},
                  std::nullopt, ""},
        ErrorCase{"TildeKeys", "{~: 1, ~: 2}", {}, std::nullopt, ""},
        ErrorCase{"NullKeys", "{null: 1, NULL: 2}", {}, std::nullopt, ""},
        ErrorCase{"EmptyKeys", "? \n: 1\n? \n: 2\n", {}, std::nullopt, ""},
        ErrorCase{"ComplexKey", "? [x]\n: 1\n? [x]\n: 2\n", {}, Kind::DuplicateKey, ""},
        ErrorCase{"DuplicateBeforeTooDeep", "a: 1\na: 2\nb: [[x]]\n", with_depth(2), Kind::DuplicateKey, "a"},
        ErrorCase{"TooDeepBeforeDuplicate", "b: [[x]]\na: 1\na: 2\n", with_depth(2), Kind::DepthExceeded, ""},
        ErrorCase{"SyntaxBeatsDuplicate", "{a: 1, a: 2}\n]", {}, Kind::Parse, ""},
        ErrorCase{"SyntaxBeatsDepth", "[[x]]\n]", with_depth(1), Kind::Parse, ""},
        ErrorCase{"UnknownAlias", "a: *nothing\n", {}, Kind::Parse, ""}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// The parameter is the number of distinct keys the mapping holds before its two repeated keys.
class LoadMappingSizes : public ::testing::TestWithParam<int> {};

// Small mappings are staged and large ones indexed; both must keep entry order, replace duplicate values in
// place and name the first duplicate.
TEST_P(LoadMappingSizes, DuplicatesAndTrailingComments) {
  const int n = GetParam();
  std::string text;
  // Builds k0 through k(n-1), then repeats k0 and k(n-1), the latter with a trailing comment; for
  // n of 1 both repeats are k0, so the first entry ends up holding last again.
  for (int i = 0; i < n; ++i) text += "k" + std::to_string(i) + ": v" + std::to_string(i) + "\n";
  text += "k0: first again\n";
  text += "k" + std::to_string(n - 1) + ": last again  # on the last entry\n";
  // Under default options the first repeat met, k0, is the one named.
  const std::optional<LoadError> error = load_error(text);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, Kind::DuplicateKey);
  EXPECT_EQ(error->text, "k0");

  // With duplicates allowed the size stays n, since repeats replace values rather than add
  // entries.
  const Node root = loaded(text, allowing_duplicates());
  ASSERT_EQ(root.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) EXPECT_EQ(root.pairs()[i].key().value(), "k" + std::to_string(i));
  EXPECT_EQ(root.pairs()[0].value().value(), n == 1 ? "last again" : "first again");
  const Node& last = root.pairs()[n - 1].value();
  EXPECT_EQ(last.value(), "last again");
  ASSERT_NE(last.comment(), nullptr);
  EXPECT_EQ(last.comment()->text, "on the last entry");
  // The root's range ends before the trailing comment: the text length minus the length of "  # on
  // the last entry\n", so it excludes the two spaces, the comment and the newline.
  EXPECT_EQ(root.source_range(), (SourceRange{0, text.size() - std::string_view("  # on the last entry\n").size()}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LoadMappingSizes, ::testing::Values(1, 2, 8, 9, 17, 100, 20000));

// The key that arrives when a mapping outgrows its staging area must be the one looked up, not the staging
// slot it left behind (an empty key first made that slot look like a duplicate of it).
TEST(Load, KeyThatMakesAMappingSpillIsItself) {
  // The first key is empty, followed by k1 through k12, giving 13 distinct keys.
  std::string text = ": 0\n";
  for (int i = 1; i <= 12; ++i) text += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  // Both option sets matter: a false duplicate would fail the default load and, with duplicates
  // allowed, would lose an entry and break the size check.
  for (const LoadOptions& options : {LoadOptions{}, allowing_duplicates()}) {
    Node root = loaded(text, options);
    ASSERT_EQ(root.size(), 13u);
    EXPECT_EQ(value_at(root, "").value().view(), "0");
    for (int i = 1; i <= 12; ++i) {
      EXPECT_EQ(value_at(root, "k" + std::to_string(i)).value().view(), std::to_string(i));
    }
  }
}

TEST(Load, TrailingCommentAfterADuplicateGoesToTheLastEntry) {
  // The duplicate only replaces the value of `a`; the last entry is still `b`.
  const Node root = loaded("a: 1\nb: 2\na: 3  # c\n", allowing_duplicates());
  // The comment on the repeated line goes to b's value, the last entry by position, so a's
  // replaced value carries none.
  EXPECT_EQ(value_at(root, "a").value(), "3");
  EXPECT_EQ(value_at(root, "a").comment(), nullptr);
  ASSERT_NE(value_at(root, "b").comment(), nullptr);
  EXPECT_EQ(value_at(root, "b").comment()->text, "c");
}

TEST(Load, ACommentBelowAValueLeftOutGoesToTheNextKey) {
  // The empty value of `a` stands on its key's line; the comment below it is about `b`.
  const Node root = loaded("a:\n# about b\nb: 1\n");
  EXPECT_EQ(value_at(root, "a").comment(), nullptr);
  // The comment is kept on b's key node rather than on any value; pairs()[1] is b because entries
  // keep their order.
  const Node& b = root.pairs()[1].key();
  ASSERT_NE(b.comment(), nullptr);
  EXPECT_EQ(b.comment()->text, "about b");
}

// The replaced value keeps a's original first slot instead of moving a after b.
TEST(Load, DuplicateValueStaysInTheFirstPosition) {
  const Node root = loaded("{a: 1, b: 2, a: 3}", allowing_duplicates());
  EXPECT_EQ(keys_of(root), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(value_at(root, "a").value(), "3");
}

// A complex key is named by a rendering that starts with its sequence form and includes its range:
// after "? [x]\n: 1\n? " (twelve characters) the second [x] spans 12 to 15.
TEST(Load, ComplexDuplicateKeyIsNamedByItsRendering) {
  const std::optional<LoadError> error = load_error("? [x]\n: 1\n? [x]\n: 2\n");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->text.rfind("Sequence { items: [Scalar { value: \"x\"", 0), 0u) << error->text;
  EXPECT_NE(error->text.find("Some(12..15)"), std::string::npos) << error->text;  // the second key's range
}

// Every error names where it lies (line and column as its message counts them, and the characters before it), and
// a load of every document names the document too; a single-document load names none.
TEST(Load, ErrorsCarryTheirPlaceAndDocument) {
  // place is the expected ErrorPlace; document is the index load_all must report.
  struct Case {
    std::string_view text;
    LoadOptions options;
    Kind kind;
    std::optional<ErrorPlace> place;
    std::size_t document;  // in load_all
  };
  LoadOptions single;
  single.single_document = true;
  const Case cases[] = {
      {"a: 1\n---\nb: [\n", {}, Kind::Parse, ErrorPlace{4, 1, 14}, 1},
      // Offsets count characters, not bytes.
      {"\xC3\xA9: [1, \xC3\xA9, {]\n", {}, Kind::Parse, ErrorPlace{1, 12, 11}, 0},
      {"\xC3\xA9: 1\n\xC3\xA9: 2\n", {}, Kind::DuplicateKey, ErrorPlace{2, 1, 5}, 0},
      {"a: 1\n---\na: 1\na: 2\n", {}, Kind::DuplicateKey, ErrorPlace{4, 1, 14}, 1},
      // An alias key is checked once its document has ended.
      {"x: 1\n---\n&a a: 1\n*a : 2\n", {}, Kind::DuplicateKey, ErrorPlace{4, 1, 17}, 1},
      {"a: 1\n---\n[[x]]\n", with_depth(1), Kind::DepthExceeded, ErrorPlace{3, 2, 10}, 1},
      // Documents are still counted once the depth stopped the building: the parse failure after it wins.
      {"[[x]]\n---\n[[y]]\n---\n[\n", with_depth(1), Kind::Parse, ErrorPlace{6, 1, 22}, 2},
      {"&a [*a]\n", {}, Kind::RecursiveAlias, ErrorPlace{1, 5, 4}, 0},
      {"a: 1\n---\n&a [*a]\n---\nb: 2\n", {}, Kind::RecursiveAlias, ErrorPlace{3, 5, 13}, 1},
      {"a: 1\n---\nb: 2\n", single, Kind::ExtraDocument, ErrorPlace{2, 1, 5}, 0},
  };
  // load_one never names a document; single-document cases skip load_all, because it does not
  // refuse the extra document.
  for (const Case& c : cases) {
    LoadOneResult one = load_one(c.text, c.options);
    ASSERT_TRUE(std::holds_alternative<LoadError>(one)) << c.text;
    const LoadError& one_error = std::get<LoadError>(one);
    EXPECT_EQ(one_error.kind, c.kind) << c.text;
    EXPECT_EQ(one_error.place, c.place) << c.text;
    EXPECT_EQ(one_error.document, std::nullopt) << c.text;
    if (c.options.single_document) continue;
    LoadAllResult all = load_all(c.text, c.options);
    ASSERT_TRUE(std::holds_alternative<LoadError>(all)) << c.text;
    const LoadError& all_error = std::get<LoadError>(all);
    EXPECT_EQ(all_error.place, c.place) << c.text;
    EXPECT_EQ(all_error.document, c.document) << c.text;
    // to_error must carry the same place and document into the error it builds, so rendering keeps
    // both.
    EXPECT_EQ(to_error(all_error, c.options.max_depth).place(), c.place) << c.text;
    EXPECT_EQ(to_error(all_error, c.options.max_depth).document(), c.document) << c.text;
  }
}

// Only the prefix and the presence of char and line markers are checked, leaving the parser's own
// wording free.
TEST(Load, ParseErrorMessage) {
  const std::optional<LoadError> error = load_error("a: [1, 2\n");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, Kind::Parse);
  EXPECT_EQ(error->text.rfind("YAML parse error: ", 0), 0u) << error->text;
  EXPECT_NE(error->text.find(" at char "), std::string::npos) << error->text;
  EXPECT_NE(error->text.find(" line "), std::string::npos) << error->text;
}

// A text past the 4 GiB a shared source holds is refused as a whole, never cut to what fits. The text is an
// untouched anonymous mapping: no page of it is ever read, so the test costs no memory.
TEST(Load, TextsTooLongForASourceAreRefusedNotCut) {
  // One byte over the limit, which the expected message gives as 4294967295 bytes.
  const std::size_t size = SharedText::kMaxBytes + 1;
  // A read-only anonymous mapping with no reserved backing; the load must refuse it by length
  // alone, before any page is touched.
  void* pages = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // Skips where the address space cannot hold a mapping this large.
  if (pages == MAP_FAILED) GTEST_SKIP() << "no address space for a 4 GiB mapping";
  const std::string_view text(static_cast<const char*>(pages), size);
  const std::optional<LoadError> error = oversized_source(text);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, Kind::Parse);
  EXPECT_EQ(error->text.rfind("YAML parse error: input exceeds the configured limit of 4294967295 bytes", 0), 0u)
      << error->text;
  const LoadOneResult one = load_one(text, LoadOptions{});
  ASSERT_TRUE(std::holds_alternative<LoadError>(one));
  EXPECT_EQ(std::get<LoadError>(one).text, error->text);
  const LoadAllResult all = load_all(text, LoadOptions{});
  ASSERT_TRUE(std::holds_alternative<LoadError>(all));
  EXPECT_EQ(std::get<LoadError>(all).text, error->text);
  // A text of exactly kMaxBytes is accepted, so the limit is inclusive.
  EXPECT_FALSE(oversized_source(text.substr(0, SharedText::kMaxBytes)).has_value());
  ::munmap(pages, size);
}

// An & inside a plain scalar, inside quotes or inside a comment makes no anchor, so items[3] has
// none; anchors and aliases keep the names as written.
TEST(Load, AnchorAndAliasNamesAreTheWrittenOnes) {
  const Node root = loaded("- a=1&b=2\n- &x 1\n- *x\n- 'q &z' # &w\n- &y [*x]\n");
  ASSERT_EQ(root.size(), 5u);
  ASSERT_NE(root.items()[1].anchor(), nullptr);
  EXPECT_EQ(*root.items()[1].anchor(), "x");
  EXPECT_EQ(root.items()[2].alias_name(), "x");
  EXPECT_EQ(root.items()[3].anchor(), nullptr);
  ASSERT_NE(root.items()[4].anchor(), nullptr);
  EXPECT_EQ(*root.items()[4].anchor(), "y");
  EXPECT_EQ(root.items()[4].items()[0].alias_name(), "x");
}

// |2- sets an explicit indentation of 2, so the three-space line keeps one space, giving " d"; the
// other indicators set Strip, Keep and, by default, Clip, and a quoted scalar also reports Clip.
TEST(Load, BlockScalarChomping) {
  const Node root = loaded("s: |-\n  a\nk: >+\n  b\n\nc: |\n  c\nd: |2-\n   d\n");
  EXPECT_EQ(value_at(root, "s").chomping(), Chomping::Strip);
  EXPECT_EQ(value_at(root, "s").value(), "a");
  EXPECT_EQ(value_at(root, "k").chomping(), Chomping::Keep);
  EXPECT_EQ(value_at(root, "k").style(), ScalarStyle::Folded);
  EXPECT_EQ(value_at(root, "c").chomping(), Chomping::Clip);
  EXPECT_EQ(value_at(root, "c").style(), ScalarStyle::Literal);
  EXPECT_EQ(value_at(root, "d").chomping(), Chomping::Strip);  // an indentation digit before the indicator
  EXPECT_EQ(value_at(root, "d").value(), " d");
  EXPECT_EQ(loaded("'x'").chomping(), Chomping::Clip);
}

// Ranges are byte offsets: the one-character key spans bytes 0 to 2, while error places count
// characters; the root range ends at 5, before the newline.
TEST(Load, RangesAreBytes) {
  const Node root = loaded("\xC3\xA9: x\n");
  const PairEntry& entry = root.pairs()[0];
  EXPECT_EQ(entry.key().source_range(), (SourceRange{0, 2}));
  EXPECT_EQ(entry.value().source_range(), (SourceRange{4, 5}));
  EXPECT_EQ(root.source_range(), (SourceRange{0, 5}));
}

// The root range drops the final newline; the block sequence starts at its first dash, keeps the
// two trailing spaces inside, and ends after "{c: d}".
TEST(Load, RangesOfCollections) {
  constexpr std::string_view kText = "top:\n  - [a, b]  \n  - {c: d}\nlast: x\n";
  const Node root = loaded(kText);
  const Node& top = value_at(root, "top");
  auto text_of = [&](const Node& node) {
    const SourceRange range = node.source_range().value_or(SourceRange{});
    return kText.substr(range.start, range.end - range.start);
  };
  EXPECT_EQ(text_of(root), kText.substr(0, kText.size() - 1));
  EXPECT_EQ(text_of(top), "- [a, b]  \n  - {c: d}");
  EXPECT_EQ(text_of(top.items()[0]), "[a, b]");
  EXPECT_EQ(text_of(top.items()[1]), "{c: d}");
  EXPECT_TRUE(top.items()[0].flow_style());
  EXPECT_FALSE(top.flow_style());
  EXPECT_FALSE(root.flow_style());
}

TEST(Load, DoubleQuotedEscapesAreDecodedOnce) {
  EXPECT_EQ(loaded("\"a\\x41b\"").value(), "aAb");
  EXPECT_EQ(loaded("\"a\\\\nb\"").value(), "a\\nb");
  EXPECT_EQ(loaded("\"\\u00e9\\t\"").value(), "\xC3\xA9\t");
}

// Shorthand tags split into handle and suffix; tag_text renders a verbatim tag and the bare ! as
// they were written.
TEST(Load, Tags) {
  const Node root = loaded("- !!str x\n- !foo y\n- !<tag:e.com,2000:z> z\n- ! w\n");
  EXPECT_EQ(*root.items()[0].tag(), (Tag{"!!", "str"}));
  EXPECT_EQ(*root.items()[1].tag(), (Tag{"!", "foo"}));
  EXPECT_EQ(tag_text(*root.items()[2].tag()), "!<tag:e.com,2000:z>");
  EXPECT_EQ(tag_text(*root.items()[3].tag()), "!");
}

// The load_one overload taking a SharedText lets plain scalars point into that source instead of
// copying; escaped scalars still decode, as q shows.
TEST(Load, PlainScalarsShareTheSource) {
  const SharedText source = SharedText::copy_of("key: value\nq: \"esc\\taped\"\n");
  LoadOneResult result = load_one(source, LoadOptions{});
  const Node& root = std::get<Node>(result);
  EXPECT_TRUE(root.pairs()[0].key().value().shares_storage_with(source));
  EXPECT_TRUE(root.pairs()[0].value().value().shares_storage_with(source));
  EXPECT_EQ(value_at(root, "q").value(), "esc\taped");
}

// With merging, y from the mapping itself (3) wins over the merged y (2), merged keys come first,
// and a copied key has no source range while the mapping's own keys keep theirs.
TEST(Load, MergeKeysWhenAsked) {
  constexpr std::string_view kText = "base: &b {x: 1, y: 2}\nitem: {<<: *b, y: 3, z: 4}\n";
  LoadOptions merging;
  merging.resolve_merges = true;
  const Node merged = loaded(kText, merging);
  EXPECT_EQ(keys_of(value_at(merged, "item")), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(value_at(value_at(merged, "item"), "y").value(), "3");
  EXPECT_FALSE(value_at(merged, "item").pairs()[0].key().source_range().has_value());
  EXPECT_TRUE(value_at(merged, "item").pairs()[1].key().source_range().has_value());

  // Without the option the << key stays an ordinary key with its alias value.
  const Node unmerged = loaded(kText);
  EXPECT_EQ(keys_of(value_at(unmerged, "item")), (std::vector<std::string>{"<<", "y", "z"}));

  // In a stream each document's merges are resolved on their own.
  const std::vector<Node> documents = loaded_all(std::string(kText) + "---\n" + std::string(kText), merging);
  ASSERT_EQ(documents.size(), 2u);
  for (const Node& document : documents) {
    EXPECT_EQ(keys_of(value_at(document, "item")), (std::vector<std::string>{"x", "y", "z"}));
  }
}

// The later key's line and column, counted as parse errors count them (from 1, columns in characters).
TEST(Load, DuplicateKeyErrorsNameThePositionOfTheLaterKey) {
  struct Case {
    std::string_view text;
    TextPosition position;
  };
  const Case cases[] = {
      {"a: 1\nb: 2\na: 3\n", {3, 1}},
      {"{a: 1, b: 2, a: 3}", {1, 14}},
      {"x:\n  \u00e9\u00e9: 1\n  \u00e9\u00e9: 2\n", {3, 3}},
      {"a: 1\r\nb:\r\n  - {k: 1, k: 2}\r\n", {3, 12}},
      {"&a a: 1\nb: 2\n*a : 3\n", {3, 1}},
      {"? [x]\n: 1\n? [x]\n: 2\n", {3, 3}},
  };
  for (const Case& c : cases) {
    const std::optional<LoadError> error = load_error(c.text);
    ASSERT_TRUE(error.has_value()) << c.text;
    EXPECT_EQ(error->kind, Kind::DuplicateKey) << c.text;
    EXPECT_EQ(error->position, c.position) << c.text;
  }
}

// 2001 keys merged into each of 2000 mappings pass the merge budget, so the load fails with
// MergeLimit rather than copying every key.
TEST(Load, MergeBombsFailInsteadOfExhaustingMemory) {
  // 2000 keys merged into 2000 mappings would copy 8 million nodes from a text of 30 kB.
  std::string text = "base: &b {";
  for (int i = 0; i < 2000; ++i) text += "k" + std::to_string(i) + ": 1, ";
  text += "z: 1}\nitems:\n";
  for (int i = 0; i < 2000; ++i) text += "- {<<: *b}\n";
  LoadOptions merging;
  merging.resolve_merges = true;
  const std::optional<LoadError> error = load_error(text, merging);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, Kind::MergeLimit);
  EXPECT_EQ(error->place, std::nullopt);  // no one place is to blame
  // The same text loads without merging, so the limit applies only to merge copies.
  EXPECT_FALSE(load_error(text).has_value());  // without merging the text loads
  // In a stream, the document whose merges went too far is named.
  LoadAllResult all = load_all("a: 1\n---\n" + text, merging);
  ASSERT_TRUE(std::holds_alternative<LoadError>(all));
  EXPECT_EQ(std::get<LoadError>(all).document, 1u);
}

LoadOptions merging() {
  LoadOptions options;
  options.resolve_merges = true;
  return options;
}

// <<: [*a, *a, ...] over a large mapping: one visit of the source, not one per mention.
TEST(Load, ARepeatedMergeSourceIsVisitedOnce) {
  std::string text = "a: &a {";
  for (int i = 0; i < 10000; ++i) text += "k" + std::to_string(i) + ": 1, ";
  text += "z: 1}\nb:\n  <<: [";
  for (int i = 0; i < 10000; ++i) text += "*a, ";
  text += "*a]\n";
  const Node root = loaded(text, merging());
  EXPECT_EQ(value_at(root, "b").size(), 10001u);
}

// Each mapping merges the one before and adds a key: copies grow with the square of the chain's length.
TEST(Load, GrowingMergeChainsFailAtTheBudget) {
  std::string text = "m0: &m0 {k0: 0}\n";
  for (int i = 1; i < 20000; ++i) {
    text += "m" + std::to_string(i) + ": &m" + std::to_string(i) + " {<<: *m" + std::to_string(i - 1) + ", k" +
            std::to_string(i) + ": 0}\n";
  }
  const std::optional<LoadError> error = load_error(text, merging());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, Kind::MergeLimit);
}

// Random documents of merges through aliases and inline mappings, anchors inside merge values, and aliases of
// them: every one loads, and no merge key is left where it named a mapping (the sanitizers watch the pointers
// that merging keeps to anchored nodes).
TEST(Load, RandomMergesLoad) {
  // A fixed seed builds the same 600 texts on every run.
  std::mt19937 random(7);
  // below(n) gives a value from 0 to n-1.
  const auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<std::string> anchors;
  std::vector<std::string> open;  // anchor names of the enclosing mappings
  // An alias of an earlier anchor, not of an enclosing mapping's (recursion), or nothing.
  const auto some_alias = [&]() -> std::string {
    std::vector<std::string> names;
    for (const std::string& name : anchors) {
      if (std::find(open.begin(), open.end(), name) == open.end()) names.push_back(name);
    }
    return names.empty() ? std::string() : "*" + names[static_cast<std::size_t>(below(static_cast<int>(names.size())))];
  };
  for (int round = 0; round < 600; ++round) {
    anchors.clear();
    // std::function lets the lambda call itself for nested mappings, up to depth 3.
    std::function<std::string(int)> mapping = [&](int depth) {
      std::string name;
      if (below(2) == 0) {
        // Names repeat, so anchors are redefined too; but not as the name of an enclosing mapping, which would
        // make aliases inside it name it (recursion).
        do {
          name = "a" + std::to_string(below(12));
        } while (std::find(open.begin(), open.end(), name) != open.end());
      }
      // An empty name is pushed too, so every mapping pushes and pops once; it matches no real
      // anchor.
      open.push_back(name);
      std::string keys = "abcdefg";
      std::shuffle(keys.begin(), keys.end(), random);
      // Up to four distinct letters, so no mapping repeats a key of its own.
      keys.resize(static_cast<std::size_t>(below(5)));
      // With at least one anchor known, seven times in ten a merge goes into one of keys.size()+1
      // slots, the last one after every key.
      const int merge_at = !anchors.empty() && below(10) < 7 ? below(static_cast<int>(keys.size()) + 1) : -1;
      std::string text = "{";
      // Loops one past the last key so a merge can go in the final slot before the break.
      for (int i = 0; i <= static_cast<int>(keys.size()); ++i) {
        if (i == merge_at) {
          text += "<<: [";
          for (int n = below(3); n >= 0; --n) {
            const std::string alias = below(10) < 6 ? some_alias() : std::string();
            // A merge element is an alias six times in ten when one is allowed; otherwise a nested
            // mapping, or a fixed one at depth 3.
            text += !alias.empty() ? alias : depth < 3 ? mapping(depth + 1) : "{z: 9}";
            text += n != 0 ? ", " : "";
          }
          text += "], ";
        }
        if (i == static_cast<int>(keys.size())) break;
        text += std::string(1, keys[static_cast<std::size_t>(i)]) + ": ";
        if (depth < 3 && below(10) < 3) {
          text += mapping(depth + 1);
        } else if (const std::string alias = below(10) < 3 ? some_alias() : std::string(); !alias.empty()) {
          text += alias;
        } else {
          text += std::to_string(below(100));
        }
        text += ", ";
      }
      text += "}";
      open.pop_back();
      // The anchor is recorded only once the mapping is complete, so aliases chosen inside it
      // could never name it.
      if (!name.empty()) {
        anchors.push_back(name);
        text = "&" + name + " " + text;
      }
      return text;
    };
    std::string text;
    // One to six top-level entries, named n5 down to n0.
    for (int i = below(6); i >= 0; --i) text += "n" + std::to_string(i) + ": " + mapping(0) + "\n";
    LoadOptions options = merging();
    options.allow_duplicate_keys = true;
    LoadOneResult result = load_one(text, options);
    if (const LoadError* error = std::get_if<LoadError>(&result)) {
      // Aliases of aliases can ask for an exponential tree, as alias expansion can: the limit stops it.
      EXPECT_EQ(error->kind, Kind::MergeLimit) << text;
      continue;
    }
    const Node& root = std::get<Node>(result);
    // An explicit stack walks the whole tree; a merge key still holding a sequence would mean a
    // merge left unresolved.
    std::vector<const Node*> stack{&root};
    while (!stack.empty()) {
      const Node* node = stack.back();
      stack.pop_back();
      for (const PairEntry& entry : node->pairs()) {
        EXPECT_FALSE(is_merge_key(entry.key()) && entry.value().is_sequence()) << text;
        stack.push_back(&entry.value());
      }
      for (const Node& item : node->items()) stack.push_back(&item);
    }
  }
}

// A long chain of merges, each passing on one key, is linear and needs no native recursion.
TEST(Load, LongMergeChains) {
  // Each mapping only merges the one before, so one key k passes down all 200000 links.
  constexpr int kLinks = 200000;
  std::string text = "m0: &m0 {k: 0}\n";
  text.reserve(static_cast<std::size_t>(kLinks) * 40);
  for (int i = 1; i < kLinks; ++i) {
    text += "m" + std::to_string(i) + ": &m" + std::to_string(i) + " {<<: *m" + std::to_string(i - 1) + "}\n";
  }
  const Node root = loaded(text, merging());
  ASSERT_EQ(root.size(), static_cast<std::size_t>(kLinks));
  const Node& last = root.pairs()[kLinks - 1].value();
  EXPECT_EQ(keys_of(last), (std::vector<std::string>{"k"}));
}

// A merge thousands of levels down is found and resolved by explicit-stack walks.
TEST(Load, MergesDeepInTheTree) {
  // Each level is indented one more space than the last, 3000 levels deep; max_depth is raised
  // above that so the depth limit does not stop it.
  constexpr int kDepth = 3000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += std::string(static_cast<std::size_t>(i), ' ') + "l" + std::to_string(i) + ":\n";
  text += std::string(kDepth, ' ') + "base: &b {x: 1}\n";
  text += std::string(kDepth, ' ') + "use: {<<: *b, y: 2}\n";
  LoadOptions options = merging();
  options.max_depth = kDepth + 10;
  const Node root = loaded(text, options);
  const Node* node = &root;
  // Walks down the nested l keys to reach the mapping holding base and use.
  for (int i = 0; i < kDepth; ++i) node = &value_at(*node, "l" + std::to_string(i));
  EXPECT_EQ(keys_of(value_at(*node, "use")), (std::vector<std::string>{"x", "y"}));
}

// The head comment is standalone on the root; a trailing comment goes to a's value; of the two
// comment lines above b, the key holds the nearer one; a bare # gives an empty comment.
TEST(Load, CommentsThroughTheParser) {
  const Node root = loaded("# head\na: 1  # note\n# first\n# second\nb: 2\n");
  ASSERT_NE(root.comment(), nullptr);
  EXPECT_EQ(root.comment()->text, "head");
  EXPECT_TRUE(root.comment()->standalone);
  ASSERT_NE(value_at(root, "a").comment(), nullptr);
  EXPECT_EQ(value_at(root, "a").comment()->text, "note");
  EXPECT_FALSE(value_at(root, "a").comment()->standalone);
  EXPECT_EQ(root.pairs()[0].key().comment(), nullptr);
  ASSERT_NE(root.pairs()[1].key().comment(), nullptr);
  EXPECT_EQ(root.pairs()[1].key().comment()->text, "second");
  EXPECT_EQ(loaded("#\nx\n").comment()->text, "");
}

// The root ends with no comment from the head line, while x keeps its trailing one.
TEST(Load, ANestedCollectionTakesTheSlotOfItsParent) {
  const Node root = loaded("# lost\nc:\n  - x  # on x\n");
  EXPECT_EQ(root.comment(), nullptr);
  const Node& x = value_at(root, "c").items()[0];
  ASSERT_NE(x.comment(), nullptr);
  EXPECT_EQ(x.comment()->text, "on x");
  EXPECT_FALSE(x.comment()->standalone);
}

// A comment after a document's content goes to the next document as standalone, one on the ---
// line is dropped, and one after the last document is kept nowhere.
TEST(Load, CommentsCrossDocuments) {
  const std::vector<Node> documents = loaded_all("a\n# for b\n--- # dropped\nb\n# never claimed\n");
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0].comment(), nullptr);
  ASSERT_NE(documents[1].comment(), nullptr);
  EXPECT_EQ(documents[1].comment()->text, "for b");
  EXPECT_TRUE(documents[1].comment()->standalone);
}

// 50000 nested brackets under a limit of 1000 must come back as DepthExceeded.
TEST(Load, DeepNestingFailsCleanly) {
  const std::string deep = std::string(50000, '[') + std::string(50000, ']');
  const std::optional<LoadError> error = load_error(deep, with_depth(1000));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, Kind::DepthExceeded);
}

// Three further loads of one text must each give a tree equal, by Node equality, to the first.
TEST(Load, RepeatedLoadsGiveEqualTrees) {
  constexpr std::string_view kText = "a: [1, 2, {b: c}]\nd: |\n  text\n";
  const Node first = loaded(kText);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(loaded(kText), first);
}

}  // namespace
}  // namespace velmo::load
