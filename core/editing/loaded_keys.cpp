#include "editing/loaded_keys.hpp"

#include <unordered_map>
#include <unordered_set>

#include "editing/editor.hpp"
#include "load/key_identity.hpp"

namespace velmo::editing {

namespace {

bool same_scalar_text(const Node& entry_key, const Node& key) {
  return entry_key.is_scalar() && entry_key.value().view() == key.value().view();
}

// A key with a place in the text; merged-in copies have none (an alias keeps no range but is written).
bool from_source(const Node& key) noexcept { return key.is_alias() || key.source_range().has_value(); }

// The anchored node each alias key of the root mapping stands for, by entry (null where the key is no alias or
// names no anchor): the last node before it bearing its anchor, or else the last one in the document, as
// aliases convert. Walks the document in order with an explicit stack.
std::vector<const Node*> alias_key_targets(const Node& root) {
  const Pairs& pairs = root.pairs();
  std::vector<const Node*> targets(pairs.size(), nullptr);
  std::unordered_map<const Node*, std::size_t> alias_keys;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].key().is_alias()) alias_keys.emplace(&pairs[i].key(), i);
  }
  std::unordered_map<std::string_view, const Node*> anchored;
  std::vector<std::size_t> unbound;
  std::vector<const Node*> stack{&root};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->is_alias()) {
      const auto key = alias_keys.find(n);
      if (key == alias_keys.end()) continue;
      const auto it = anchored.find(n->alias_name());
      if (it != anchored.end()) {
        targets[key->second] = it->second;
      } else {
        unbound.push_back(key->second);
      }
      continue;
    }
    if (const std::string* anchor = n->anchor()) anchored[*anchor] = n;
    if (n->is_sequence()) {
      const auto& items = n->items();
      for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(&*it);
    } else if (n->is_mapping()) {
      const Pairs& entries = n->pairs();
      for (std::size_t k = entries.size(); k-- > 0;) {
        stack.push_back(&entries[k].value());
        stack.push_back(&entries[k].key());
      }
    }
  }
  for (const std::size_t i : unbound) {
    const auto it = anchored.find(pairs[i].key().alias_name());
    if (it != anchored.end()) targets[i] = it->second;
  }
  return targets;
}

// The node a key loads as: an alias key its anchored node's key.
const Node& loaded_as(const Node& key, const Node* target) { return key.is_alias() && target ? *target : key; }

// The text a key loads as; a rendering goes into `rendered`, which the result then views.
std::string_view loaded_text(const Node& as, std::string& rendered) {
  if (as.is_scalar()) return as.value().view();
  rendered = debug_string(as);
  return rendered;
}

// Which of the entries loading as one key a load keeps, offered in order.
class Keeper {
 public:
  explicit Keeper(bool unique_texts) : unique_texts_(unique_texts) {}

  void offer(std::size_t entry, const Node& written, const Node& as) {
    ++found_.count;
    if (!found_.entry || !unique_texts_) {
      found_.entry = entry;
    } else if (from_source(written) && (load::is_null_like_key(as) || merged_before_)) {
      found_.entry = entry;
    }
    if (!from_source(written)) merged_before_ = true;
  }

  const LoadedKey& found() const noexcept { return found_; }

 private:
  bool unique_texts_;
  bool merged_before_ = false;
  LoadedKey found_;
};

}  // namespace

bool plain_keys(const Node& root, bool unique_texts) noexcept {
  if (!root.is_mapping() || !unique_texts) return false;
  for (const PairEntry& e : root.pairs()) {
    if (!e.key().is_scalar() || load::is_null_like_key(e.key())) return false;
  }
  return true;
}

LoadedKey find_loaded_key(const Node& root, std::string_view text, bool unique_texts, bool plain) {
  if (!root.is_mapping()) return {};
  const Pairs& pairs = root.pairs();
  const Node probe = Node::scalar(SharedText::copy_of(text));
  // Without duplicates a scalar key's text names one entry, which the index finds whatever the key's style.
  const bool scalar_found_once = unique_texts && !load::is_null_like_key(probe);
  if (scalar_found_once || plain) {
    if (const auto at = pairs.find_index_if(probe, Pairs::key_hash(probe), same_scalar_text)) return {at, 1};
    if (plain) return {};
  }
  // Else every entry is looked at; of the scalar keys, only when the index could not answer for them.
  Keeper keeper(unique_texts);
  std::vector<const Node*> targets;
  std::string rendered;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Node& key = pairs[i].key();
    if (key.is_scalar()) {
      if (!scalar_found_once && key.value().view() == text) keeper.offer(i, key, key);
      continue;
    }
    if (key.is_alias() && targets.empty()) targets = alias_key_targets(root);
    const Node& as = loaded_as(key, key.is_alias() ? targets[i] : nullptr);
    if (loaded_text(as, rendered) == text) keeper.offer(i, key, as);
  }
  return keeper.found();
}

std::vector<std::string> loaded_keys(const Node& root, bool plain) {
  std::vector<std::string> keys;
  if (!root.is_mapping()) return keys;
  const Pairs& pairs = root.pairs();
  keys.reserve(pairs.size());
  if (plain) {
    for (const PairEntry& e : pairs) keys.emplace_back(e.key().value().view());
    return keys;
  }
  std::vector<const Node*> targets;
  std::unordered_set<std::string> seen;
  std::string rendered;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Node& key = pairs[i].key();
    if (key.is_alias() && targets.empty()) targets = alias_key_targets(root);
    std::string text(loaded_text(loaded_as(key, key.is_alias() ? targets[i] : nullptr), rendered));
    if (seen.insert(text).second) keys.push_back(std::move(text));
  }
  return keys;
}

std::optional<EditError> item_edit_refusal(const Node& root, std::string_view text, bool unique_texts, bool plain,
                                           bool removing) {
  if (!root.is_mapping()) return std::nullopt;
  const LoadedKey found = find_loaded_key(root, text, unique_texts, plain);
  if (!found.entry) return std::nullopt;
  const Node& key = root.pairs()[*found.entry].key();
  const std::string named(text);
  if (key.is_alias()) return EditError{EditError::Kind::Detail, "cannot-edit-alias-key:" + named};
  if (!key.is_scalar()) return EditError{EditError::Kind::Detail, "cannot-edit-complex-key:" + named};
  if (key_position(root, text, unique_texts) != found.entry || (removing && found.count > 1)) {
    return EditError{EditError::Kind::Detail, "duplicate-key:" + named};
  }
  return std::nullopt;
}

}  // namespace velmo::editing
