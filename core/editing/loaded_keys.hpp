// The root mapping's entries by the keys they load as, for item access by key: `doc["a"]` finds what
// `to_dict()["a"]` holds.
//
// Keys load as text and are never resolved: a scalar key is its text whatever its style, tag, anchor or comment
// (`"a"`, `!!str a`, `&k a` and `1` load as "a" and "1"); an alias key is the key its anchored node makes; any
// other key (a collection, a null node) is its diagnostic rendering (debug_string). Several entries may load as
// one key: a load keeps one of them, as to_dict does: with duplicates allowed the last; else the first, unless a
// later one is null-like or comes after a merged-in copy (a key without a place in the text), which gives way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/path.hpp"
#include "tree/node.hpp"

namespace velmo::editing {

// Whether every key of the root mapping `root` is a scalar that loads as its text alone (none is an alias, a
// collection, null-like or a duplicate): then a key is found by its text through the mapping's index, and the keys
// load as the texts in order. A pass over the keys: a caller may keep the answer while the tree stays as it is.
bool plain_keys(const Node& root, bool unique_texts) noexcept;

struct LoadedKey {
  std::optional<std::size_t> entry;  // the entry of the root mapping a load keeps for the key, if any
  std::size_t count = 0;             // how many entries load as the key
};

// The entry of the root mapping `root` that loads as the key `text`. `unique_texts`: the document was loaded
// without duplicate keys, so that a scalar key's text names one entry and the mapping's index finds it at once;
// `plain`: plain_keys(root, unique_texts), so that a text the index does not find is no key at all.
LoadedKey find_loaded_key(const Node& root, std::string_view text, bool unique_texts, bool plain);

// The keys of the root mapping as a load gives them: each once, in the order of the first entry loading as it
// (with `plain`, plain_keys' answer, simply the texts in order).
std::vector<std::string> loaded_keys(const Node& root, bool plain);

// Why an item assignment (or, `removing`, a deletion) by the key `text` cannot go through the path edits, which
// reach the first entry whose key is a scalar with this text: a load keeps another entry for the key (an alias
// key, a collection key, a later duplicate), or another entry would still load as the key once this one is gone.
// None when it can.
std::optional<EditError> item_edit_refusal(const Node& root, std::string_view text, bool unique_texts, bool plain,
                                           bool removing);

}  // namespace velmo::editing
