// Equality and hashing of nodes: together they are the key identity of mapping entries.
//
// Both walk collections with an explicit stack, so a tree of any depth compares and hashes without deep native
// recursion.
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tree/keyed_hasher.hpp"
#include "tree/node.hpp"

namespace velmo {

namespace {

void hash_meta(KeyedHasher& hasher, const NodeMeta& meta) {
  const Comment* comment = meta.comment();
  hasher.add_u64(comment != nullptr);
  if (comment) {
    hasher.add_bytes(comment->text);
    hasher.add_u64(comment->standalone);
  }
  const std::string* anchor = meta.anchor();
  hasher.add_u64(anchor != nullptr);
  if (anchor) hasher.add_bytes(*anchor);
  const Tag* tag = meta.tag();
  hasher.add_u64(tag != nullptr);
  if (tag) {
    hasher.add_bytes(tag->handle);
    hasher.add_bytes(tag->suffix);
  }
}

// The hash of a scalar, null or alias.
std::uint64_t leaf_hash(const Node& node) {
  KeyedHasher hasher;
  hasher.add_u64(static_cast<std::uint64_t>(node.kind()));
  switch (node.kind()) {
    case NodeKind::Scalar:
      hasher.add_bytes(node.value());
      hasher.add_u64(0xff);  // separator between the text and what follows
      hasher.add_u64(static_cast<std::uint64_t>(node.style()));
      hash_meta(hasher, *node.meta());
      hasher.add_u64(static_cast<std::uint64_t>(node.chomping()));
      break;
    case NodeKind::Null:
      hash_meta(hasher, *node.meta());
      break;
    case NodeKind::Alias:
      hasher.add_bytes(node.alias_name());
      break;
    case NodeKind::Mapping:
    case NodeKind::Sequence:
      break;
  }
  return hasher.finish();
}

// A collection being hashed: its children's hashes are fed in as they finish.
struct HashFrame {
  explicit HashFrame(const Node& n) : node(&n) {
    hasher.add_u64(static_cast<std::uint64_t>(n.kind()));
    hasher.add_u64(n.size());
  }

  // Takes the hash of the child in slot `next - 1`.
  void add_child(std::uint64_t hash) noexcept {
    if (node->is_sequence()) {
      hasher.add_u64(hash);
    } else if (next % 2 == 1) {
      key_hash = hash;
    } else {
      // Equality ignores entry order, so entries are combined order-independently (a wrapping sum of
      // per-entry hashes) to keep equal mappings hashing alike.
      KeyedHasher entry;
      entry.add_u64(key_hash);
      entry.add_u64(hash);
      entries += entry.finish();
    }
  }

  std::uint64_t finish() {
    if (node->is_mapping()) hasher.add_u64(entries);
    hash_meta(hasher, *node->meta());
    hasher.add_u64(node->flow_style());
    return hasher.finish();
  }

  const Node* node;
  std::size_t next = 0;
  KeyedHasher hasher;
  std::uint64_t entries = 0;
  std::uint64_t key_hash = 0;
};

// Hashes of collection keys already computed, so that pairing keys nested in keys hashes each node once.
using HashMemo = std::unordered_map<const Node*, std::uint64_t>;

// The hash of a collection; with a memo, the hashes of the collection keys in it (and its own, when it is a
// key) are kept there and taken from there.
std::uint64_t collection_hash(const Node& node, HashMemo* memo) {
  std::vector<std::pair<HashFrame, bool>> stack;  // each collection and whether it is a key to keep
  stack.emplace_back(HashFrame(node), memo != nullptr);
  for (;;) {
    HashFrame& frame = stack.back().first;
    if (frame.next == frame.node->child_slots()) {
      const std::uint64_t hash = frame.finish();
      if (stack.back().second) memo->emplace(frame.node, hash);
      stack.pop_back();
      if (stack.empty()) return hash;
      stack.back().first.add_child(hash);
      continue;
    }
    const bool key = frame.node->is_mapping() && frame.next % 2 == 0;
    const Node& child = frame.node->child_slot(frame.next++);
    if (!child.is_collection()) {
      frame.add_child(leaf_hash(child));
      continue;
    }
    const bool keep = key && memo != nullptr;
    if (keep) {
      if (const auto known = memo->find(&child); known != memo->end()) {
        frame.add_child(known->second);
        continue;
      }
    }
    stack.emplace_back(HashFrame(child), keep);  // `frame` is not used past this point: the stack may have moved
  }
}

std::uint64_t memo_hash(const Node& node, HashMemo& memo) {
  if (const auto known = memo.find(&node); known != memo.end()) return known->second;
  return collection_hash(node, &memo);
}

// Kind, the node's own fields and, for collections, the size: everything == compares but the children.
bool same_head(const Node& a, const Node& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case NodeKind::Scalar:
      return a.style() == b.style() && a.chomping() == b.chomping() && a.value() == b.value() &&
             *a.meta() == *b.meta();
    case NodeKind::Alias:
      return a.alias_name() == b.alias_name();
    case NodeKind::Null:
      return *a.meta() == *b.meta();
    case NodeKind::Sequence:
    case NodeKind::Mapping:
      return a.flow_style() == b.flow_style() && a.size() == b.size() && *a.meta() == *b.meta();
  }
  return false;
}

using PendingPairs = std::vector<std::pair<const Node*, const Node*>>;

// Queues `a` and `b` for comparison of their children once their heads match.
bool compare_later(const Node& a, const Node& b, PendingPairs& pending) {
  if (!same_head(a, b)) return false;
  if (a.has_children()) pending.emplace_back(&a, &b);
  return true;
}

// Pairs every entry of `left` with the entry of `right` under an equal key, queueing keys and values for
// comparison; false when some left key has none. A collection key is paired without a lookup, which would
// compare keys by recursion: only a collection key of `right` can equal it, and, when there are several, only
// one with the same hash. The pair queued is checked like any other.
bool pair_entries(const Pairs& left, const Pairs& right, PendingPairs& pending, HashMemo& memo) {
  std::vector<std::pair<std::uint64_t, std::size_t>> collection_keys;  // (hash, position) in `right`, sorted
  std::optional<std::size_t> only_collection_key;
  bool collection_keys_found = false;
  for (const PairEntry& entry : left) {
    std::optional<std::size_t> position;
    if (!entry.key().is_collection()) {
      position = right.find_index(entry.key());
      if (!position) return false;
    } else {
      if (!collection_keys_found) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < right.size(); ++i) {
          if (right[i].key().is_collection()) {
            only_collection_key = i;
            ++count;
          }
        }
        if (count > 1) {
          only_collection_key.reset();
          for (std::size_t i = 0; i < right.size(); ++i) {
            if (right[i].key().is_collection()) collection_keys.emplace_back(memo_hash(right[i].key(), memo), i);
          }
          std::sort(collection_keys.begin(), collection_keys.end());
        }
        collection_keys_found = true;
      }
      if (only_collection_key) {
        position = only_collection_key;
      } else {
        const std::uint64_t hash = memo_hash(entry.key(), memo);
        const auto first = std::lower_bound(collection_keys.begin(), collection_keys.end(),
                                            std::pair<std::uint64_t, std::size_t>(hash, 0));
        if (first == collection_keys.end() || first->first != hash) return false;
        if (first + 1 != collection_keys.end() && (first + 1)->first == hash) {
          // Two keys of `right` share a 64-bit keyed hash: let the lookup decide between them.
          position = right.find_index(entry.key());
          if (!position) return false;
        } else {
          position = first->second;
        }
      }
      if (!compare_later(entry.key(), right[*position].key(), pending)) return false;
    }
    if (!compare_later(entry.value(), right[*position].value(), pending)) return false;
  }
  return true;
}

}  // namespace

bool operator==(const Node& a, const Node& b) {
  if (!same_head(a, b)) return false;
  if (!a.has_children()) return true;
  PendingPairs pending{{&a, &b}};
  HashMemo memo;
  while (!pending.empty()) {
    const auto [left, right] = pending.back();
    pending.pop_back();
    if (left->is_sequence()) {
      const NodeList& left_items = left->items();
      const NodeList& right_items = right->items();
      for (std::size_t i = 0; i < left_items.size(); ++i) {
        if (!compare_later(left_items[i], right_items[i], pending)) return false;
      }
    } else if (!pair_entries(left->pairs(), right->pairs(), pending, memo)) {
      // Keys are distinct within a mapping, so equal sizes plus every left entry found on the right suffices.
      return false;
    }
  }
  return true;
}

std::uint64_t node_hash(const Node& node) {
  return node.is_collection() ? collection_hash(node, nullptr) : leaf_hash(node);
}

}  // namespace velmo
