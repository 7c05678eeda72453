// Giving a tree the source ranges of a new text that spells the same document.
#pragma once

#include <cstddef>
#include <optional>

#include "load/load.hpp"
#include "tree/node.hpp"
#include "tree/shared_text.hpp"

namespace velmo::editing {

// The root of the document at `stream_index` of `text` (the only one unless `many`), read as it was loaded first
// (`options`); none when the text does not read.
std::optional<Node> reread_root(const SharedText& text, const load::LoadOptions& options, std::size_t stream_index,
                                bool many);

// Reads `text` again as it was loaded first (`options`; the document at `stream_index` when `many`) and gives
// every node of `root` the source range of the node it matches there: nodes made by edits get theirs, and the
// others' move to where their lines now are. False, with `root` unchanged, when the text does not read back as
// a tree of the same shape.
bool refresh_ranges(Node& root, const SharedText& text, const load::LoadOptions& options,
                    std::size_t stream_index, bool many);

}  // namespace velmo::editing
