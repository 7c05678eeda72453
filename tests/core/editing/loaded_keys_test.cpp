/*
 * Tests how a mapping's keys are read as they load: which entry a load keeps for a key text and
 * how many entries load as it, the listing of every loaded key, the `plain_keys` hint that lookups
 * may use, and which item edits by key are refused. Each table row is loaded with merges resolved
 * and the row's duplicate-key setting, and answers are checked both with the hint as computed and
 * with it turned off, which must agree.
 */
#include "editing/loaded_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "load/load.hpp"

namespace velmo::editing {
namespace {

// A text that fails to load is reported with the text itself; `std::get` then throws, ending that
// test.
Node load_root(std::string_view text, bool allow_duplicate_keys) {
  load::LoadOptions o;
  o.resolve_merges = true;
  o.allow_duplicate_keys = allow_duplicate_keys;
  auto loaded = load::load_one(SharedText::copy_of(text), o);
  EXPECT_TRUE(std::holds_alternative<Node>(loaded)) << text;
  return std::get<Node>(std::move(loaded));
}

// Twenty quoted keys "k0" to "k19", each mapped to its own number, so "k17" is entry 17.
std::string many_quoted() {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + "\n";
  return text;
}

// One lookup row: a text, whether its load allows duplicate keys, the key text looked for, and the
// expected answers.
struct Lookup {
  std::string text;
  bool allow_duplicate_keys;
  std::string key;
  std::optional<std::size_t> entry;  // the entry a load keeps
  std::size_t count;                 // entries loading as the key
  std::vector<std::string> keys;     // every key as it loads, once each
};

// "~: 1\n'~': 2\n" loads as two distinct keys (a null and a string), yet both read as "~": the
// count is 2 and the later entry, 1, is kept. "x: &k a\n*k : 2\n" finds "a" at entry 1 through the
// alias, but "k", an anchor name, finds nothing.
TEST(LoadedKeys, FindsTheEntryALoadKeeps) {
  const std::vector<Lookup> cases = {
      {"\"a\": 1\nb: 2\n", false, "a", 0, 1, {"a", "b"}},
      {"# about a\na: 1\n", false, "a", 0, 1, {"a"}},
      {"&k a: 1\n!!str b: 2\n", false, "b", 1, 1, {"a", "b"}},
      {"\"a\\x41\": 1\n", false, "aA", 0, 1, {"aA"}},
      {"? a\n  b\n: 1\n", false, "a b", 0, 1, {"a b"}},
      {"1: one\n", false, "1", 0, 1, {"1"}},
      {"x: &k a\n*k : 2\n", false, "a", 1, 1, {"x", "a"}},
      {"~: 1\n'~': 2\n", false, "~", 1, 2, {"~"}},          // null-like: the later one
      {"? \n: 1\n'': 2\nb: 3\n", false, "", 1, 2, {"", "b"}},
      {"a: 1\n'a': 2\n", true, "a", 1, 2, {"a"}},  // duplicates allowed: the last
      {"&k a: 1\n*k : 2\n", true, "a", 1, 2, {"a"}},
      {many_quoted(), false, "k17", 17, 1, {}},
      {"a: 1\n", false, "b", std::nullopt, 0, {"a"}},
      {"x: &k a\n*k : 2\n", false, "k", std::nullopt, 0, {"x", "a"}},
  };
  for (const Lookup& c : cases) {
    SCOPED_TRACE(c.text + " [" + c.key + "]");
    const Node root = load_root(c.text, c.allow_duplicate_keys);
    // Keys are unique only when the load refused duplicates.
    const bool unique = !c.allow_duplicate_keys;
    // The hint is computed once per root; the lookup just below repeats the query with it off.
    const bool plain = plain_keys(root, unique);
    const LoadedKey found = find_loaded_key(root, c.key, unique, plain);
    EXPECT_EQ(found.entry, c.entry);
    EXPECT_EQ(found.count, c.count);
    // Without the hint, the same answer.
    EXPECT_EQ(find_loaded_key(root, c.key, unique, false).entry, c.entry);
    // Rows with no expected key list (the twenty-key text) skip the listing checks.
    if (!c.keys.empty()) {
      EXPECT_EQ(loaded_keys(root, plain), c.keys);
      EXPECT_EQ(loaded_keys(root, false), c.keys);
    }
  }
}

// The hint holds only when every key is a scalar that names exactly one entry; each false case
// loses it in one way: duplicates possible, a null-like key, an alias key, a collection key, or a
// root that is no mapping.
TEST(LoadedKeys, PlainKeysAreScalarsNamingOneEntryEach) {
  EXPECT_TRUE(plain_keys(load_root("\"a\": 1\n!!str b: 2\n&x c: 3\n1: 4\n", false), true));
  EXPECT_FALSE(plain_keys(load_root("a: 1\n", true), false));           // duplicates may be there
  EXPECT_FALSE(plain_keys(load_root("a: 1\n~: 2\n", false), true));     // null-like
  EXPECT_FALSE(plain_keys(load_root("x: &k a\n*k : 2\n", false), true));  // alias
  EXPECT_FALSE(plain_keys(load_root("? [a]\n: 1\n", false), true));     // collection
  EXPECT_FALSE(plain_keys(load_root("- a\n", false), true));            // no mapping
}

// Each row is asked for both a set and a remove: an existing plain key or a new one is allowed,
// while an alias key or a key loading from two entries is refused with a detail naming the key.
TEST(LoadedKeys, ItemEditsThatPathEditsCannotReachAreRefused) {
  struct Refusal {
    std::string text;
    bool allow_duplicate_keys;
    std::string key;
    std::optional<std::string> set, remove;  // the detail, or none
  };
  const std::vector<Refusal> cases = {
      {"\"a\": 1\n", false, "a", std::nullopt, std::nullopt},
      {"a: 1\n", false, "new", std::nullopt, std::nullopt},
      {"x: &k a\n*k : 2\n", false, "a", "cannot-edit-alias-key:a", "cannot-edit-alias-key:a"},
      {"~: 1\n'~': 2\n", false, "~", "duplicate-key:~", "duplicate-key:~"},
      {"a: 1\n'a': 2\n", true, "a", "duplicate-key:a", "duplicate-key:a"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.text);
    const Node root = load_root(c.text, c.allow_duplicate_keys);
    const bool unique = !c.allow_duplicate_keys;
    for (const bool removing : {false, true}) {
      const auto refused = item_edit_refusal(root, c.key, unique, plain_keys(root, unique), removing);
      const auto& expected = removing ? c.remove : c.set;
      ASSERT_EQ(refused.has_value(), expected.has_value());
      if (refused) {
        EXPECT_EQ(refused->display(), *expected);
      }
    }
  }
  // A collection key is looked up by the text `loaded_keys` renders for it, and that same text
  // appears in the refusal.
  const Node complex = load_root("? [a]\n: 1\n", false);
  const std::string rendered = loaded_keys(complex, false).at(0);
  const auto refused = item_edit_refusal(complex, rendered, true, false, false);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->display(), "cannot-edit-complex-key:" + rendered);
}

}  // namespace
}  // namespace velmo::editing
