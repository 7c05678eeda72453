/*
 * Learns how a text indents its block collections from where its nodes start, so new lines can
 * match. `learn` reads one key with its nested block value. `measure_layout` walks the tree depth
 * first in document order and keeps, for each of the three steps, the first entry that shows it.
 * `learn_from_entry` lets one entry overwrite whatever steps it shows.
 */
#include "editing/text_layout.hpp"

#include <vector>

#include "editing/region.hpp"

namespace velmo::editing {

namespace {

// Bound on nodes popped from the walk's stack: past 4096, steps not yet seen keep their defaults.
constexpr std::size_t kNodesLooked = 4096;

struct Seen {
  bool mapping = false;
  bool sequence = false;
  bool item = false;
};

// Learns nothing from a scalar, a flow or empty collection, a node without a range, or a value
// starting on its key's line; a nested mapping needs its keys strictly right of the parent key,
// while a sequence's dashes may sit at the key's column (offset 0).
void learn(TextLayout& layout, Seen& seen, const Node& key, const Node& value, const Regions& regions) {
  const auto k = key.source_range();
  const auto v = value.source_range();
  if (!k || !v || !value.is_collection() || value.flow_style() || value.size() == 0) return;
  if (regions.line_start(k->start) == regions.line_start(v->start)) return;
  const std::size_t key_column = regions.column_of(k->start);
  const std::size_t column = regions.column_of(v->start);
  if (value.is_mapping()) {
    if (column > key_column) {
      layout.mapping_step = column - key_column;
      seen.mapping = true;
    }
    return;
  }
  if (column >= key_column) {
    layout.sequence_offset = column - key_column;
    seen.sequence = true;
  }
  const Node& first = value.items()[0];
  const auto item = first.source_range();
  // The item step comes from a first item that starts on its dash's line, after the dash: a dash
  // at column 2 with the item at column 4 gives 2. A first item with metadata teaches nothing.
  if (item && first.meta()->has_no_metadata() && regions.line_start(item->start) == regions.line_start(v->start) &&
      item->start > v->start) {
    layout.item_step = item->start - v->start;
    seen.item = true;
  }
}

}  // namespace

void TextLayout::learn_from_entry(const Node& key, const Node& value, const Regions& regions) {
  Seen seen;
  learn(*this, seen, key, value, regions);
}

SerializeOptions TextLayout::serialize_options() const {
  SerializeOptions options;
  options.indent_mapping = mapping_step;
  options.indent_size = mapping_step;
  options.indent_sequence = item_step;
  options.indent_sequence_in_mapping = sequence_offset;
  return options;
}

TextLayout measure_layout(const Node& root, const Regions& regions) {
  TextLayout layout;
  layout.crlf = regions.crlf();
  Seen seen;
  std::vector<const Node*> stack{&root};
  std::size_t looked = 0;
  while (!stack.empty() && looked++ < kNodesLooked && !(seen.mapping && seen.sequence && seen.item)) {
    const Node& node = *stack.back();
    stack.pop_back();
    if (node.is_mapping()) {
      for (const PairEntry& e : node.pairs()) {
        Seen here;
        TextLayout found = layout;
        learn(found, here, e.key(), e.value(), regions);
        // `found` is a scratch copy, so a step that is already settled is not overwritten by a
        // later entry.
        if (here.mapping && !seen.mapping) layout.mapping_step = found.mapping_step, seen.mapping = true;
        if (here.sequence && !seen.sequence) layout.sequence_offset = found.sequence_offset, seen.sequence = true;
        if (here.item && !seen.item) layout.item_step = found.item_step, seen.item = true;
      }
      for (std::size_t i = node.size(); i-- > 0;) stack.push_back(&node.pairs()[i].value());
    } else if (node.is_sequence()) {
      for (std::size_t i = node.size(); i-- > 0;) stack.push_back(&node.items()[i]);
    }
  }
  return layout;
}

}  // namespace velmo::editing
