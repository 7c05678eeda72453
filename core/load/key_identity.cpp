#include "load/key_identity.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "tree/pairs.hpp"

namespace velmo::load {

namespace {

// Entries of two mappings of one size, paired by the hashes of their keys and values; each entry of `b` is
// paired once. Nothing when some entry of `a` has no partner.
std::optional<std::vector<std::pair<const PairEntry*, const PairEntry*>>> pair_entries(const Pairs& a,
                                                                                        const Pairs& b) {
  struct Hashed {
    std::uint64_t key;
    std::uint64_t value;
    const PairEntry* entry;
    bool operator<(const Hashed& other) const noexcept {
      return key != other.key ? key < other.key : value < other.value;
    }
  };
  const auto hashed = [](const Pairs& pairs) {
    std::vector<Hashed> out;
    out.reserve(pairs.size());
    for (const PairEntry& entry : pairs) out.push_back({Pairs::key_hash(entry.key()), Pairs::key_hash(entry.value()), &entry});
    std::sort(out.begin(), out.end());
    return out;
  };
  // Equal data hashes alike, so sorted by hash the partners line up; a run of equal hashes pairs in order,
  // and the pairs are then compared in full.
  const std::vector<Hashed> left = hashed(a);
  const std::vector<Hashed> right = hashed(b);
  std::vector<std::pair<const PairEntry*, const PairEntry*>> pairs;
  pairs.reserve(left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (left[i].key != right[i].key || left[i].value != right[i].value) return std::nullopt;
    pairs.emplace_back(left[i].entry, right[i].entry);
  }
  return pairs;
}

}  // namespace

bool same_loaded_key_slow(const Node& a, const Node& b) {
  // Collections: a quick refusal by data hash, then a full comparison over an explicit stack.
  if (Pairs::key_hash(a) != Pairs::key_hash(b)) return false;
  std::vector<std::pair<const Node*, const Node*>> todo{{&a, &b}};
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (x->kind() != y->kind() || x->size() != y->size()) return false;
    switch (x->kind()) {
      case NodeKind::Scalar:
        if (x->value().view() != y->value().view()) return false;
        break;
      case NodeKind::Alias:
        if (x->alias_name() != y->alias_name()) return false;
        break;
      case NodeKind::Null:
        break;
      case NodeKind::Sequence:
        for (std::size_t i = 0; i < x->size(); ++i) todo.emplace_back(&x->items()[i], &y->items()[i]);
        break;
      case NodeKind::Mapping: {
        if (x->size() == 0) break;
        const auto pairs = pair_entries(x->pairs(), y->pairs());
        if (!pairs) return false;
        for (const auto& [left, right] : *pairs) {
          todo.emplace_back(&left->key(), &right->key());
          todo.emplace_back(&left->value(), &right->value());
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace velmo::load
