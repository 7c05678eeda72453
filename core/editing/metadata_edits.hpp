// Edits of what a node carries besides its value: comment, anchor, tag, a scalar's style and chomping, and a
// collection's flow style. Each changes the node at a path (the empty path is the root, a key names its entry's
// value) and writes anew only the lines of the entry or item holding it, as the structural edits do. A property
// that does not apply to the node's kind leaves it as it is, and the edit still counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "editing/document.hpp"
#include "editing/path.hpp"
#include "editing/path_edits.hpp"
#include "tree/node.hpp"

namespace velmo::editing {

// A tag's text as a tag: "!!x" and "!x" as shorthands, "!<x>" verbatim, any other text as the local tag "!" + text.
Tag tag_from_text(std::string_view text);

// Why a text cannot be written as a comment, an anchor name or a tag (an EditError Detail: "invalid-comment:",
// "invalid-anchor:" or "invalid-tag:" followed by the text), or none. A comment text must be printable apart
// from its line breaks (each line is written as a comment line of its own); an anchor name must be non-empty,
// printable and free of white space and of ",[]{}"; a tag must read back as the same tag wherever it is written.
std::optional<EditError> check_comment_text(std::string_view text);
std::optional<EditError> check_anchor_name(std::string_view name);
std::optional<EditError> check_tag(const Tag& tag, std::string_view shown);

// The comment of the node at `path`: its own, or for an entry's value that has none, the one its key holds (a
// comment line above the entry, or one after the key of a value on the lines below).
const Comment* comment_at(const Node& root, const Path& path, const Node& target);

// None removes the property.
EditResult set_comment_path(Document& doc, const Path& path, std::optional<Comment> comment);
EditResult set_anchor_path(Document& doc, const Path& path, std::optional<std::string> name);
EditResult set_tag_path(Document& doc, const Path& path, std::optional<Tag> tag);
// The tag given as text (tag_from_text); a failure shows the text as given.
EditResult set_tag_text_path(Document& doc, const Path& path, std::string_view text);
EditResult set_scalar_style_path(Document& doc, const Path& path, ScalarStyle style);
EditResult set_chomping_path(Document& doc, const Path& path, Chomping chomping);
EditResult set_flow_style_path(Document& doc, const Path& path, bool flow);

}  // namespace velmo::editing
