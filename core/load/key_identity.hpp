// Whether two mapping keys load as one key: the identity the duplicate-key check and merges go by.
//
// The tree itself tells keys apart by node equality (`a` and `'a'`, or a key with and one without a comment,
// are two entries), but a load turns both into the same value. Two keys load alike when:
// - both are scalars with the same text (keys are never resolved by the schema: `1`, `'1'` and `!!str 1` all load
//   as the key "1");
// - both are null, or aliases of the same name;
// - both are collections of the same kind whose items (in order) or entries (in any order) load alike.
// Styles, chomping, flow form, comments, anchors, tags and ranges take no part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tree/node.hpp"

namespace velmo::load {

// A duplicate key: its text (duplicate_key_text) and the byte offset where the later of the two keys starts.
struct DuplicateKey {
  std::string key;
  std::size_t offset = 0;
};

// How a duplicate key is named: a scalar by its text, any other key by its diagnostic rendering.
inline std::string duplicate_key_text(const Node& key) {
  return key.is_scalar() ? std::string(key.value().view()) : debug_string(key);
}

// Keys exempt from the duplicate check: null, and scalars whose text is empty, "~" or "null" in any ASCII case
// (whatever their style).
inline bool is_null_like_key(const Node& key) noexcept {
  if (key.is_null()) return true;
  if (!key.is_scalar()) return false;
  const std::string_view text = key.value().view();
  if (text.empty() || text == "~") return true;
  if (text.size() != 4) return false;
  constexpr std::string_view kNull = "null";
  for (std::size_t i = 0; i < 4; ++i) {
    if ((text[i] | 0x20) != kNull[i]) return false;
  }
  return true;
}

// The slow part of same_loaded_key: collections.
bool same_loaded_key_slow(const Node& a, const Node& b);

// The common mismatches (kind, text) are decided inline: a mapping's duplicate scan calls this for every pair.
inline bool same_loaded_key(const Node& a, const Node& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case NodeKind::Scalar:
      return a.value().view() == b.value().view();
    case NodeKind::Null:
      return true;
    case NodeKind::Alias:
      return a.alias_name() == b.alias_name();
    default:
      if (a.size() != b.size()) return false;
      break;
  }
  return same_loaded_key_slow(a, b);
}

}  // namespace velmo::load
