#include "load/alias_keys.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "load/key_identity.hpp"
#include "tree/pairs.hpp"

namespace velmo::load {

namespace {

// An alias key and what it stands for.
struct AliasKey {
  std::size_t entry;     // its entry's position in the mapping
  const Node* target;    // the anchored node, or null (no such anchor yet)
  std::size_t offset;
  std::uint64_t hash = 0;
};

std::size_t start_of(const Node& key) {
  const auto range = key.source_range();
  return range ? range->start : 0;
}

class Checker {
 public:
  explicit Checker(std::span<const std::size_t> offsets) : offsets_(offsets) {}

  std::optional<DuplicateKey> run(const Node& root) {
    enter(root, false, 0);
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      const Node& node = *frame.node;
      if (frame.next < node.child_slots()) {
        const std::size_t slot = frame.next++;
        const bool key = node.is_mapping() && slot % 2 == 0;
        enter(node.child_slot(slot), key, key ? slot / 2 : 0);
        continue;
      }
      if (node.is_mapping()) check_mapping(node.pairs(), frame.first_key);
      stack_.pop_back();
    }
    return found_;
  }

 private:
  struct Frame {
    const Node* node;
    std::size_t next;
    std::size_t first_key;  // this mapping's alias keys: keys_[first_key, ...)
  };

  // Meets `node` in document order: its anchor now names it; an alias key is resolved here.
  void enter(const Node& node, bool is_key, std::size_t entry) {
    if (const std::string* anchor = node.anchor()) anchors_[*anchor] = &node;
    if (node.is_alias() && is_key && next_offset_ < offsets_.size()) {
      const auto target = anchors_.find(node.alias_name());
      keys_.push_back({entry, target != anchors_.end() ? target->second : nullptr, offsets_[next_offset_++]});
    }
    if (node.size() != 0) stack_.push_back({&node, 0, keys_.size()});
  }

  std::uint64_t hash_of(const Node& node) {
    const auto [it, added] = hashes_.try_emplace(&node, 0);
    if (added) it->second = Pairs::key_hash(node);
    return it->second;
  }

  // Keeps the duplicate that comes first in the text.
  void note(const Node& key, std::size_t offset) {
    if (found_ && found_->offset <= offset) return;
    found_ = DuplicateKey{duplicate_key_text(key), offset};
  }

  // The alias keys of `pairs` against its other keys and against each other.
  void check_mapping(const Pairs& pairs, std::size_t first) {
    if (keys_.size() == first) return;
    std::vector<AliasKey*> checked;
    for (std::size_t i = first; i < keys_.size(); ++i) {
      AliasKey& alias = keys_[i];
      const Node* target = alias.target;
      if (target == nullptr || is_null_like_key(*target)) continue;
      alias.hash = hash_of(*target);
      checked.push_back(&alias);
      if (const auto other = pairs.find_index_if(*target, alias.hash, same_loaded_key)) {
        if (*other < alias.entry) {
          note(*target, alias.offset);
        } else {
          note(pairs[*other].key(), start_of(pairs[*other].key()));
        }
      }
    }
    // Two aliases of different names whose nodes load alike: equal hashes sort together.
    std::sort(checked.begin(), checked.end(), [](const AliasKey* a, const AliasKey* b) {
      return a->hash != b->hash ? a->hash < b->hash : a->entry < b->entry;
    });
    for (std::size_t i = 0; i < checked.size(); ++i) {
      for (std::size_t j = i + 1; j < checked.size() && checked[j]->hash == checked[i]->hash; ++j) {
        if (same_loaded_key(*checked[i]->target, *checked[j]->target)) {
          note(*checked[j]->target, checked[j]->offset);
          break;
        }
      }
    }
    keys_.resize(first);
  }

  std::span<const std::size_t> offsets_;
  std::size_t next_offset_ = 0;
  std::vector<Frame> stack_;
  std::vector<AliasKey> keys_;
  std::unordered_map<std::string_view, const Node*> anchors_;
  std::unordered_map<const Node*, std::uint64_t> hashes_;
  std::optional<DuplicateKey> found_;
};

}  // namespace

std::optional<DuplicateKey> find_alias_key_duplicate(const Node& root,
                                                          std::span<const std::size_t> alias_key_offsets) {
  return Checker(alias_key_offsets).run(root);
}

}  // namespace velmo::load
