#include "editing/anchor_order.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "editing/editor.hpp"

namespace velmo::editing {

namespace {

using Kind = EditError::Kind;

// Calls visit(node) for `root` and every node below it, in document order (a key before its value).
template <class NodeT, class Visit>
void in_document_order(NodeT& root, Visit&& visit) {
  std::vector<NodeT*> stack{&root};
  while (!stack.empty()) {
    NodeT& n = *stack.back();
    stack.pop_back();
    if (!visit(n)) continue;
    for (std::size_t i = n.child_slots(); i-- > 0;) stack.push_back(&n.child_slot(i));
  }
}

// One anchor or alias inside a mapping's entry.
struct Occurrence {
  std::string name;
  bool anchor = false;
  std::size_t entry = 0;    // the entry's position before the reorder
  std::size_t ordinal = 0;  // its place among the occurrences of its entry
  Node* node = nullptr;
  bool in_key = false;  // within a mapping key, at any depth
};

// The occurrences of the mapping's entries in their current order (entry i came from order[i]).
std::vector<Occurrence> occurrences(Node& mapping, std::span<const std::size_t> order) {
  std::vector<Occurrence> out;
  Pairs& pairs = mapping.pairs();
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    std::size_t ordinal = 0;
    // Document order, noting what lies within a mapping key at any depth.
    std::vector<std::pair<Node*, bool>> stack{{&pairs[p].value(), false}, {&pairs[p].key_in_place(), true}};
    while (!stack.empty()) {
      auto [n, key] = stack.back();
      stack.pop_back();
      if (n->is_alias()) {
        out.push_back(Occurrence{std::string(n->alias_name()), false, order[p], ordinal++, n, key});
      } else if (const std::string* a = n->anchor()) {
        out.push_back(Occurrence{*a, true, order[p], ordinal++, n, key});
      }
      for (std::size_t i = n->child_slots(); i-- > 0;) {
        stack.emplace_back(&n->child_slot(i), key || (n->is_mapping() && i % 2 == 0));
      }
    }
  }
  return out;
}

// How many nodes of the document carry each anchor name.
std::unordered_map<std::string, std::size_t> anchor_counts(const Node& root) {
  std::unordered_map<std::string, std::size_t> counts;
  in_document_order(root, [&](const Node& n) {
    if (const std::string* a = n.anchor()) ++counts[*a];
    return true;
  });
  return counts;
}

EditError refusal(std::string_view what, std::string_view name) {
  return failure(Kind::Detail, std::string(what) + std::string(name));
}

}  // namespace

std::optional<EditError> keep_anchors_first(const Node& root, Node& mapping, std::span<const std::size_t> order,
                                            bool& swapped) {
  std::vector<Occurrence> now = occurrences(mapping, order);
  if (now.empty()) return std::nullopt;
  const auto counts = anchor_counts(root);
  auto count_of = [&](const std::string& name) {
    const auto found = counts.find(name);
    return found == counts.end() ? std::size_t{0} : found->second;
  };
  // A name carried by several nodes: its aliases name one of them by the order, which must stay as it was.
  std::vector<const Occurrence*> before;
  for (const Occurrence& o : now) before.push_back(&o);
  std::stable_sort(before.begin(), before.end(), [](const Occurrence* a, const Occurrence* b) {
    return a->entry != b->entry ? a->entry < b->entry : a->ordinal < b->ordinal;
  });
  std::unordered_map<std::string, std::vector<const Occurrence*>> was;
  for (const Occurrence* o : before) {
    if (count_of(o->name) > 1) was[o->name].push_back(o);
  }
  std::unordered_map<std::string, std::size_t> seen;
  for (const Occurrence& o : now) {
    const auto found = was.find(o.name);
    if (found == was.end()) continue;
    if (found->second[seen[o.name]++] != &o) return refusal("alias-target-changes:", o.name);
  }
  // A name carried by one node: the first of its occurrences here is that node, in full. Moving a node moves
  // what it holds: the loop goes on until every alias comes after its anchor.
  for (std::size_t round = 0; round <= now.size(); ++round) {
    std::unordered_set<std::string_view> met;
    const Occurrence* alias = nullptr;
    const Occurrence* anchored = nullptr;
    for (const Occurrence& o : now) {
      if (count_of(o.name) != 1 || !met.insert(o.name).second || o.anchor) continue;
      // The first occurrence is an alias: its anchor, if here at all, comes later.
      for (const Occurrence& later : now) {
        if (later.anchor && later.name == o.name) anchored = &later;
      }
      if (anchored != nullptr) {
        alias = &o;
        break;
      }
    }
    if (alias == nullptr) return std::nullopt;
    if (alias->in_key || anchored->in_key) return refusal("alias-before-anchor:", alias->name);
    bool shared_inside = false;
    in_document_order(static_cast<const Node&>(*anchored->node), [&](const Node& n) {
      const std::string_view name = n.is_alias() ? n.alias_name() : n.anchor() ? *n.anchor() : std::string_view();
      if (!name.empty() && count_of(std::string(name)) > 1) shared_inside = true;
      return true;
    });
    if (shared_inside) return refusal("alias-target-changes:", alias->name);
    Node moved = std::move(*anchored->node);
    *anchored->node = Node::alias(alias->name);
    *alias->node = std::move(moved);
    swapped = true;
    now = occurrences(mapping, order);
  }
  return refusal("alias-before-anchor:", now.front().name);
}

AliasBindings outside_bindings(const Node& root, const Node& node) {
  AliasBindings out;
  std::unordered_map<std::string_view, std::size_t> before;
  bool reached = false;
  in_document_order(root, [&](const Node& n) {
    if (reached) return false;
    if (&n == &node) {
      reached = true;
      return false;
    }
    if (const std::string* a = n.anchor()) ++before[*a];
    return true;
  });
  if (!reached) return out;
  std::unordered_set<std::string_view> inside;
  in_document_order(node, [&](const Node& n) {
    if (const std::string* a = n.anchor()) inside.insert(*a);
    if (!n.is_alias() || inside.contains(n.alias_name())) return true;
    const std::string_view name = n.alias_name();
    if (std::none_of(out.begin(), out.end(), [&](const auto& b) { return b.first == name; })) {
      const auto found = before.find(name);
      out.emplace_back(std::string(name), found == before.end() ? 0 : found->second);
    }
    return true;
  });
  return out;
}

std::optional<EditError> bindings_kept(const Node& root, const Node& node, const AliasBindings& before) {
  const AliasBindings after = outside_bindings(root, node);
  for (const auto& binding : before) {
    const std::string& name = binding.first;  // not a structured binding: older clang cannot capture those
    const auto found = std::find_if(after.begin(), after.end(), [&](const auto& b) { return b.first == name; });
    const std::size_t now = found == after.end() ? 0 : found->second;
    if (now == 0) return refusal("alias-before-anchor:", name);
    if (now != binding.second) return refusal("alias-target-changes:", name);
  }
  // The node an alias names must not hold it: the text would not read back.
  std::unordered_map<std::string_view, const Node*> latest;
  bool reached = false;
  in_document_order(root, [&](const Node& n) {
    reached = reached || &n == &node;
    if (reached) return false;
    if (const std::string* a = n.anchor()) latest[*a] = &n;
    return true;
  });
  for (const auto& [name, count] : before) {
    const auto named = latest.find(name);
    if (named == latest.end()) continue;
    bool holds = false;
    in_document_order(*named->second, [&](const Node& n) {
      holds = holds || &n == &node;
      return !holds;
    });
    if (holds) return refusal("alias-inside-its-anchor:", name);
  }
  return std::nullopt;
}

}  // namespace velmo::editing
