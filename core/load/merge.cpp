#include "load/merge.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "load/key_identity.hpp"
#include "tree/pairs.hpp"

namespace velmo::load {

namespace {

// Calls visit(node) for the root and every value of every mapping and every item of every sequence below it
// (mapping keys are not entered). Stops early, returning false, when `visit` does.
template <class Visit>
bool walk_values(const Node& root, Visit&& visit) {
  std::vector<const Node*> stack{&root};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    if (!visit(*node)) return false;
    if (node->size() == 0) continue;
    if (node->is_mapping()) {
      for (const PairEntry& entry : node->pairs()) stack.push_back(&entry.value());
    } else if (node->is_sequence()) {
      for (const Node& item : node->items()) stack.push_back(&item);
    }
  }
  return true;
}

std::optional<std::size_t> find_merge_key(const Pairs& pairs) noexcept {
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (is_merge_key(pairs[i].key())) return i;
  }
  return std::nullopt;
}

// A merged-in copy stands at another place of the document than its original: it takes no range, and no
// anchor, so that aliases after it still name the nodes written in the text.
void clear_place(NodeMeta& meta) {
  meta.set_source_range(std::nullopt);
  if (meta.anchor() != nullptr) meta.set_anchor(std::nullopt);
}

Node leaf_copy(const Node& node) {
  Node copy(node);  // no children: nothing below to copy
  if (NodeMeta* meta = copy.meta()) clear_place(*meta);
  return copy;
}

// A deep copy without source ranges or anchors, built bottom up: each collection is made once its children
// are, and takes their bytes from one staging vector.
Node copy_for_merge(const Node& root) {
  if (root.size() == 0) return leaf_copy(root);
  struct Frame {
    const Node* source;
    std::size_t next;
    std::size_t first;  // its children's copies: staged[first, ...)
  };
  std::vector<Frame> stack{{&root, 0, 0}};
  TreeVector<Node> staged;
  for (;;) {
    Frame& frame = stack.back();
    const Node& source = *frame.source;
    if (frame.next < source.child_slots()) {
      const Node& child = source.child_slot(frame.next++);
      if (child.size() != 0) {
        stack.push_back({&child, 0, staged.size()});
      } else {
        staged.push_back(leaf_copy(child));
      }
      continue;
    }
    Node copy = source.is_mapping() ? Node::mapping(source.flow_style()) : Node::sequence(source.flow_style());
    *copy.meta() = *source.meta();
    clear_place(*copy.meta());
    const std::size_t count = staged.size() - frame.first;
    // The copies' bytes move into the new collection; their staging slots are dropped unrun.
    if (source.is_mapping()) {
      copy.pairs().append_relocated(staged.data() + frame.first, count / 2);
    } else {
      copy.items().append_relocated(staged.data() + frame.first, count);
    }
    staged.discard_relocated(frame.first);
    stack.pop_back();
    if (stack.empty()) return copy;
    staged.push_back(std::move(copy));
  }
}

// Nodes merging may still copy or visit.
class Budget {
 public:
  explicit Budget(std::size_t nodes) noexcept : remaining_(nodes) {}
  bool take(std::size_t count) noexcept {
    if (count > remaining_) return false;
    remaining_ -= count;
    return true;
  }
  // Takes the nodes of `node`; false (taking nothing) when they do not fit.
  bool take_nodes(const Node& node) { return take(count_nodes(node, remaining_)); }

 private:
  std::size_t remaining_;
};

constexpr std::size_t kNone = SIZE_MAX;

class Merger {
 public:
  explicit Merger(std::size_t max_work) : budget_(max_work) {}

  bool run(Node& root) {
    if (!enter(root, Role::None, 0)) return false;
    while (!stack_.empty()) {
      const std::size_t at = stack_.size() - 1;
      Frame& frame = stack_[at];
      Node& node = *frame.node;
      if (frame.next < node.child_slots()) {
        const std::size_t slot = frame.next++;
        Role role = Role::None;
        std::size_t owner = 0;
        if (!frame.in_key && node.is_mapping() && frame.merge_at != kNone && slot == 2 * frame.merge_at + 1) {
          role = Role::MergeValue;
          owner = at;
        } else if (frame.merge_list) {
          role = Role::MergeItem;
          owner = frame.owner;
        }
        const bool key = node.is_mapping() && slot % 2 == 0;
        if (!enter(node.child_slot(slot), role, owner, frame.in_key || key)) return false;
        continue;
      }
      if (!close(frame)) return false;
    }
    return true;
  }

 private:
  enum class Role : std::uint8_t { None, MergeValue, MergeItem };

  struct Frame {
    Node* node;
    std::size_t next = 0;
    bool in_key = false;          // within a mapping key: anchors count, merges are not resolved
    bool merge_list = false;      // a sequence given as a merge value: its items are sources
    bool source = false;          // an inline mapping given as a source: it is one once merged itself
    std::size_t owner = 0;        // merge_list, source: the frame of the mapping that merges
    std::size_t merge_at = kNone;  // mappings: the entry holding the merge key
    std::size_t first_source = 0;  // mappings: their sources are sources_[first_source, ...)
  };

  // Meets `node` in document order: its anchor now names it, and as part of a merge value it is a source.
  bool enter(Node& node, Role role, std::size_t owner, bool in_key = false) {
    if (const std::string* anchor = node.anchor()) anchors_[*anchor] = &node;
    if (node.is_alias() && role == Role::None && !in_key && !removed_anchors_.empty()) {
      // An alias of a node that left the tree with a merge value stands for a copy of it.
      return expand_removed_aliases(node);
    }
    if (role != Role::None) {
      if (node.is_alias()) {
        const auto target = anchors_.find(node.alias_name());
        if (target != anchors_.end() && target->second->is_mapping()) sources_.push_back(target->second);
        return true;
      }
      if (node.is_mapping() && node.size() == 0) {
        sources_.push_back(&node);
        return true;
      }
    }
    if (node.size() == 0) return true;
    Frame frame;
    frame.node = &node;
    frame.in_key = in_key;
    frame.first_source = sources_.size();
    if (node.is_mapping()) {
      if (!in_key) frame.merge_at = find_merge_key(node.pairs()).value_or(kNone);
      frame.source = role != Role::None;
      frame.owner = owner;
    } else if (role == Role::MergeValue) {
      frame.merge_list = true;
      frame.owner = owner;
    }
    stack_.push_back(frame);
    return true;
  }

  // Everything in the frame's node is merged: merge the node itself.
  bool close(const Frame& frame) {
    Node& node = *frame.node;
    const std::size_t first = frame.first_source;
    const bool source = frame.source;
    if (node.is_mapping() && frame.merge_at != kNone && sources_.size() > first) {
      if (!merge_into(node, frame.merge_at, first)) return false;
    }
    if (node.is_mapping()) sources_.resize(first);
    stack_.pop_back();  // `frame` is gone from here on
    if (source) sources_.push_back(&node);
    return true;
  }

  // Rewrites `mapping`, whose entry `merge_at` holds the merge key, from sources_[first, ...).
  bool merge_into(Node& mapping, std::size_t merge_at, std::size_t first) {
    Pairs& own = mapping.pairs();
    Pairs merged;
    seen_.clear();
    for (std::size_t s = first; s < sources_.size(); ++s) {
      const Node* source = sources_[s];
      if (!seen_.insert(source).second) continue;  // a source named twice counts once
      for (const PairEntry& entry : source->pairs()) {
        const Node& key = entry.key();
        if (!budget_.take_nodes(key)) return false;
        const std::uint64_t hash = Pairs::key_hash(key);
        // The mapping's own keys and the keys of earlier sources win. The merge entry is no key of the
        // mapping: a source's ordinary "<<" key (quoted) comes in as any other.
        const auto mine = own.find_index_if(key, hash, same_loaded_key);
        if ((mine && *mine != merge_at) || merged.find_index_if(key, hash, same_loaded_key)) continue;
        if (!budget_.take_nodes(entry.value())) return false;
        merged.append_distinct(copy_for_merge(key), copy_for_merge(entry.value()));
      }
    }
    // Then the mapping's own entries: they differ from every merged key and from each other.
    const std::size_t offset = merged.size();
    merged.reserve(offset + own.size() - 1);
    moved_.clear();
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (i == merge_at) continue;
      moved_.push_back(&own[i].key());
      moved_.push_back(&own[i].value());
      // `own` is dropped below, so its keys may be moved out.
      merged.append_distinct(std::move(const_cast<Node&>(own[i].key())), std::move(own[i].value()));
    }
    const bool anchors_removed = keep_removed(own[merge_at].value());
    // Later copies of the kept nodes must not hold aliases of nodes that are out of the tree either.
    if (!removed_anchors_.empty() && !expand_removed_aliases(removed_.back())) return false;
    own = std::move(merged);
    // Anchors that named the moved entries name them at their new place.
    for (std::size_t i = 0; i < moved_.size(); ++i) {
      PairEntry& entry = own[offset + i / 2];
      Node& now = i % 2 == 0 ? const_cast<Node&>(entry.key()) : entry.value();
      if (const std::string* anchor = now.anchor()) {
        const auto named = anchors_.find(*anchor);
        if (named != anchors_.end() && named->second == moved_[i]) named->second = &now;
      }
    }
    // Aliases already met after an anchor that left the tree (here, in the mapping's own entries) and aliases
    // in merged copies (copied from where such an anchor was still there) stand for copies of its node.
    if (anchors_removed) return expand_removed_aliases(mapping);
    if (removed_anchors_.empty()) return true;
    for (std::size_t i = 0; i < offset; ++i) {
      if (!expand_removed_aliases(own[i].value())) return false;
    }
    return true;
  }

  // Replaces each alias below `root` (keys aside) that names a node kept out of the tree by a copy of it, in
  // document order, and the aliases in that copy the same way, except those of a node being copied already
  // (a node that holds an alias of itself keeps that alias).
  bool expand_removed_aliases(Node& root) {
    struct Item {
      Node* node;
      const Node* copied;  // set: the copy of this node is done
    };
    std::vector<Item> stack{{&root, nullptr}};
    std::vector<const Node*> copying;
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      if (item.copied != nullptr) {
        copying.pop_back();
        continue;
      }
      Node* node = item.node;
      if (node->is_alias()) {
        const auto target = anchors_.find(node->alias_name());
        if (target == anchors_.end() || !removed_anchors_.contains(target->second)) continue;
        const Node* original = target->second;
        if (std::find(copying.begin(), copying.end(), original) != copying.end()) continue;
        if (!budget_.take_nodes(*original)) return false;
        *node = copy_for_merge(*original);
        copying.push_back(original);
        stack.push_back({nullptr, original});
      }
      if (node->is_mapping()) {
        Pairs& pairs = node->pairs();
        for (std::size_t i = pairs.size(); i-- > 0;) stack.push_back({&pairs[i].value(), nullptr});
      } else if (node->is_sequence()) {
        NodeList& items = node->items();
        for (std::size_t i = items.size(); i-- > 0;) stack.push_back({&items[i], nullptr});
      }
    }
    return true;
  }

  // The merge value leaves the tree, but anchors in it still name its nodes for the aliases after it: it is
  // kept to the end, and those anchors are noted. True when it held any.
  bool keep_removed(Node& value) {
    bool noted = false;
    const Node* was = &value;
    Node& kept = removed_.emplace_back(std::move(value));
    std::vector<Node*> stack{&kept};
    while (!stack.empty()) {
      Node* node = stack.back();
      stack.pop_back();
      if (const std::string* anchor = node->anchor()) {
        const auto named = anchors_.find(*anchor);
        if (named != anchors_.end() && (named->second == node || (node == &kept && named->second == was))) {
          named->second = node;
          removed_anchors_.insert(node);
          noted = true;
        }
      }
      for (std::size_t i = 0; i < node->child_slots(); ++i) stack.push_back(&node->child_slot(i));
    }
    return noted;
  }

  Budget budget_;
  std::vector<Frame> stack_;
  // Merge sources found so far for the open mappings, innermost last.
  std::vector<const Node*> sources_;
  // The node each anchor name names at the current point of the walk. Names point into the nodes' own
  // metadata, which moves with them.
  std::unordered_map<std::string_view, Node*> anchors_;
  std::unordered_set<const Node*> seen_;
  std::vector<const Node*> moved_;
  std::deque<Node> removed_;  // merge values taken out of the tree; a deque keeps them in place
  std::unordered_set<const Node*> removed_anchors_;
};

}  // namespace

bool is_merge_key(const Node& key) noexcept {
  return key.is_scalar() && key.value().view() == "<<" && key.style() == ScalarStyle::Plain &&
         key.chomping() == Chomping::Clip && key.meta()->has_no_metadata();
}

std::size_t count_nodes(const Node& root, std::size_t limit) {
  std::size_t count = 0;
  std::vector<const Node*> stack{&root};
  while (!stack.empty() && count <= limit) {
    const Node* node = stack.back();
    stack.pop_back();
    ++count;
    if (node->is_mapping()) {
      for (const PairEntry& entry : node->pairs()) {
        stack.push_back(&entry.key());
        stack.push_back(&entry.value());
      }
    } else if (node->is_sequence()) {
      for (const Node& item : node->items()) stack.push_back(&item);
    }
  }
  return count;
}

bool resolve_merges(Node& root, std::size_t max_work) {
  const bool nothing_to_merge = walk_values(root, [](const Node& node) {
    return !(node.is_mapping() && node.size() != 0 && find_merge_key(node.pairs()));
  });
  if (nothing_to_merge) return true;
  return Merger(max_work).run(root);
}

}  // namespace velmo::load
