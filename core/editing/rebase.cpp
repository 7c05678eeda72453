/*
 * Rereads an edited text and copies the source ranges of the fresh tree onto the existing one.
 * reread_root loads the text with the original options and picks one document when several were
 * loaded. match walks both trees together on an explicit stack, collecting node pairs and stopping
 * at the first difference in kind, size or key. refresh_ranges writes ranges only after the whole
 * match succeeds.
 */
#include "editing/rebase.hpp"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "editing/path.hpp"

namespace velmo::editing {

namespace {

std::optional<SourceRange> range_of(const Node& node) { return node.source_range(); }

// Pairs each node of `root` with its match in `fresh`, without changing anything yet.
bool match(Node& root, const Node& fresh, std::vector<std::pair<Node*, const Node*>>& pairs) {
  std::vector<std::pair<Node*, const Node*>> stack{{&root, &fresh}};
  while (!stack.empty()) {
    auto [node, other] = stack.back();
    stack.pop_back();
    // A null set by an edit reads back as a plain scalar ("null").
    const auto scalar_like = [](const Node& n) { return n.is_scalar() || n.is_null(); };
    // Kinds must agree, except that a scalar and a null count as the same kind.
    if (node->kind() != other->kind() && !(scalar_like(*node) && scalar_like(*other))) return false;
    // Alias nodes are neither paired nor descended into, so their ranges stay as they were.
    if (node->is_alias()) continue;
    pairs.emplace_back(node, other);
    if (node->is_sequence()) {
      if (node->size() != other->size()) return false;
      for (std::size_t i = 0; i < node->size(); ++i) stack.emplace_back(&node->items()[i], &other->items()[i]);
    } else if (node->is_mapping()) {
      if (node->size() != other->size()) return false;
      const Pairs& theirs = other->pairs();
      for (std::size_t i = 0; i < node->size(); ++i) {
        PairEntry& mine = node->pairs()[i];
        const PairEntry* found = &theirs[i];
        // Example: matching {a: 1, b: 2} against {b: 2, a: 1}, index 0 compares key a with key b,
        // so "a" is looked up by text and found at index 1.
        if (!(mine.key() == found->key())) {
          // Merged entries may come back in another order; scalar keys are matched by text then.
          if (!mine.key().is_scalar()) return false;
          found = find_key_by_text(*other, mine.key().value().view());
          if (found == nullptr) return false;
        }
        stack.emplace_back(&mine.key_in_place(), &found->key());
        stack.emplace_back(&mine.value(), &found->value());
      }
    }
  }
  return true;
}

}  // namespace

std::optional<Node> reread_root(const SharedText& text, const load::LoadOptions& options, std::size_t stream_index,
                                bool many) {
  if (many) {
    auto loaded = load::load_all(text, options);
    auto* roots = std::get_if<std::vector<Node>>(&loaded);
    // A text that fails to load, or holds too few documents for `stream_index`, gives none.
    if (roots == nullptr || stream_index >= roots->size()) return std::nullopt;
    return std::move((*roots)[stream_index]);
  }
  auto loaded = load::load_one(text, options);
  auto* node = std::get_if<Node>(&loaded);
  if (node == nullptr) return std::nullopt;
  return std::move(*node);
}

bool refresh_ranges(Node& root, const SharedText& text, const load::LoadOptions& options,
                    std::size_t stream_index, bool many) {
  const std::optional<Node> fresh = reread_root(text, options, stream_index, many);
  if (!fresh) return false;
  std::vector<std::pair<Node*, const Node*>> pairs;
  if (!match(root, *fresh, pairs)) return false;
  // Ranges are written only after every pair has matched, so a failed match leaves `root`
  // untouched.
  for (auto [node, other] : pairs) node->meta()->set_source_range(range_of(*other));
  return true;
}

}  // namespace velmo::editing
