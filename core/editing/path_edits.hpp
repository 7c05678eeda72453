// Structural edits of a document by path. Each changes the tree and, where the document keeps its source, also
// records the change as a splice of whole lines in the source's own layout, so that a flush rewrites only those
// lines. A failed edit leaves the document exactly as it was (tree, source, splices, revision and dirty).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "editing/document.hpp"
#include "editing/path.hpp"
#include "serializer/serialize_options.hpp"

namespace velmo::editing {

using EditResult = std::optional<EditError>;

// Replaces the node at `path` (the new node takes the old one's look: carry-over) or adds a mapping entry; with
// `create_missing`, missing mappings on the way are created.
EditResult set_path(Document& doc, const Path& path, Node value, bool create_missing = false);
// Removes the entry or item at `path`, with the comment lines directly above it.
EditResult delete_path(Document& doc, const Path& path);
// Inserts an item into the sequence at `path`; a negative index counts from the end, the length appends.
EditResult insert_path(Document& doc, const Path& path, std::int64_t index, Node value);
EditResult append_path(Document& doc, const Path& path, Node value);
// Gives the entry at `path` the plain key `new_key`, in its place.
EditResult rename_path(Document& doc, const Path& path, std::string_view new_key);
// Sets a copy of the node at `src` at `dst`, then deletes `src`; both paths name nodes of the document as it was
// before the move (moving item 0 of [x, y, z] to index 1 gives [x, z]). Refused when `dst` lies inside `src`, or
// when an alias the node holds would come before its anchor, or name another node, at `dst`.
EditResult move_path(Document& doc, const Path& src, const Path& dst);
// Sets each pair in order without carry-over, as one edit: all or nothing.
EditResult set_many_path(Document& doc, std::vector<std::pair<Path, Node>> pairs);
// Sorts the entries of the mapping at `path` by key text (stable); a target that is not a mapping is left alone,
// an alias is refused. An alias the sort puts ahead of its anchor changes places with the anchored node.
EditResult sort_keys_path(Document& doc, const Path& path);

// Brings `source` up to date with the edits: the spliced text, or the whole tree written anew when splicing was
// given up. Does nothing for a document without pending edits. On failure the document is unchanged.
std::optional<SerializeError> flush(Document& doc);

}  // namespace velmo::editing
