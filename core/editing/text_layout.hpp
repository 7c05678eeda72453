// How a text lays out its block collections, as far as new lines written into it must follow.
#pragma once

#include <cstddef>

#include "serializer/serialize_options.hpp"
#include "tree/node.hpp"

namespace velmo::editing {

class Regions;

struct TextLayout {
  std::size_t mapping_step = 2;     // a nested mapping's keys, relative to its parent key
  std::size_t sequence_offset = 2;  // a sequence's dashes relative to its parent key (0: not indented)
  std::size_t item_step = 2;        // an item's content relative to its dash
  bool crlf = false;                // lines end with CR LF

  // Takes the steps that the entry `key: value` shows, where it shows them.
  void learn_from_entry(const Node& key, const Node& value, const Regions& regions);
  // The serializer's options for writing in this layout.
  SerializeOptions serialize_options() const;
};

// The layout most of a text's tree shows: the first nested mapping and the first sequence under a key met in
// document order, looking at a bounded number of nodes.
TextLayout measure_layout(const Node& root, const Regions& regions);

}  // namespace velmo::editing
