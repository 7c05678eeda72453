#include "parser/yaml/merge.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parser/key_identity.hpp"
#include "tree/pairs.hpp"

namespace velmo::parser {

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

const Node& child_slot(const Node& node, std::size_t slot) noexcept {
  if (node.is_sequence()) return node.items()[slot];
  const PairEntry& entry = node.pairs()[slot / 2];
  return slot % 2 == 0 ? entry.key() : entry.value();
}

std::size_t child_slots(const Node& node) noexcept { return node.is_sequence() ? node.size() : 2 * node.size(); }

Node leaf_copy(const Node& node) {
  Node copy(node);  // no children: nothing below to copy
  if (NodeMeta* meta = copy.meta()) meta->set_source_range(std::nullopt);
  return copy;
}

// A deep copy without source ranges, built bottom up: each collection is made once its children are, and
// takes their bytes from one staging vector.
Node copy_without_ranges(const Node& root) {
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
    if (frame.next < child_slots(source)) {
      const Node& child = child_slot(source, frame.next++);
      if (child.size() != 0) {
        stack.push_back({&child, 0, staged.size()});
      } else {
        staged.push_back(leaf_copy(child));
      }
      continue;
    }
    Node copy = source.is_mapping() ? Node::mapping(source.flow_style()) : Node::sequence(source.flow_style());
    *copy.meta() = *source.meta();
    copy.meta()->set_source_range(std::nullopt);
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
  Merger(std::size_t max_work, const SchemaHandle& schema) : budget_(max_work), schema_(schema) {}

  bool run(Node& root) {
    enter(root, Role::None, 0);
    while (!stack_.empty()) {
      const std::size_t at = stack_.size() - 1;
      Frame& frame = stack_[at];
      Node& node = *frame.node;
      if (frame.next < child_slots(node)) {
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
        enter(const_cast<Node&>(child_slot(node, slot)), role, owner, frame.in_key || key);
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
  void enter(Node& node, Role role, std::size_t owner, bool in_key = false) {
    if (const std::string* anchor = node.anchor()) anchors_[*anchor] = &node;
    if (role != Role::None) {
      if (node.is_alias()) {
        const auto target = anchors_.find(node.alias_name());
        if (target != anchors_.end() && target->second->is_mapping()) sources_.push_back(target->second);
        return;
      }
      if (node.is_mapping() && node.size() == 0) {
        sources_.push_back(&node);
        return;
      }
    }
    if (node.size() == 0) return;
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
        // The mapping's own keys (the merge key too) and the keys of earlier sources win.
        if (own.find_index_if(key, hash, same_loaded_key_in, &schema_) ||
            merged.find_index_if(key, hash, same_loaded_key_in, &schema_)) {
          continue;
        }
        if (!budget_.take_nodes(entry.value())) return false;
        merged.append_distinct(copy_without_ranges(key), copy_without_ranges(entry.value()));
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
    return true;
  }

  Budget budget_;
  const SchemaHandle& schema_;
  std::vector<Frame> stack_;
  // Merge sources found so far for the open mappings, innermost last.
  std::vector<const Node*> sources_;
  // The node each anchor name names at the current point of the walk. Names point into the nodes' own
  // metadata, which moves with them.
  std::unordered_map<std::string_view, Node*> anchors_;
  std::unordered_set<const Node*> seen_;
  std::vector<const Node*> moved_;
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

bool resolve_merges(Node& root, std::size_t max_work, const SchemaHandle& schema) {
  const bool nothing_to_merge = walk_values(root, [](const Node& node) {
    return !(node.is_mapping() && node.size() != 0 && find_merge_key(node.pairs()));
  });
  if (nothing_to_merge) return true;
  return Merger(max_work, schema).run(root);
}

}  // namespace velmo::parser
