// Which comments survive a load and which node each one lands on.
//
// The tree builder owns one CommentSlots for the whole stream (documents share it). A standalone comment waits
// in the pending slot until the next scalar or collection claims it; an inline comment goes straight to the node
// it trails, or, when the innermost collection has nothing yet, waits in the collection slot until that
// collection closes. Neither slot is cleared at a document boundary.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "tree/node.hpp"

namespace velmo::load {

class CommentSlots {
 public:
  // A standalone comment starting at byte `offset`: replaces (drops) any comment still pending.
  void set_pending(Comment comment, std::size_t offset = 0) noexcept {
    pending_ = std::move(comment);
    pending_offset_ = offset;
  }
  // Where the pending comment starts: an empty scalar that stands before it (a value left out on its key's
  // line) leaves it for the node after it.
  std::size_t pending_offset() const noexcept { return pending_offset_; }
  // A scalar is created: it takes the pending comment, if any.
  std::optional<Comment> take_pending() noexcept { return std::exchange(pending_, std::nullopt); }

  // A collection opens: the pending comment moves into the collection slot, dropping what the slot held, even a
  // comment meant for an enclosing collection that is still open.
  void open_collection() noexcept { collection_ = std::exchange(pending_, std::nullopt); }
  // An inline comment for the innermost collection, which has no entry yet.
  void set_collection(Comment comment) noexcept { collection_ = std::move(comment); }
  // A collection closes: it takes the collection slot's comment, if any.
  std::optional<Comment> take_collection() noexcept { return std::exchange(collection_, std::nullopt); }
  // The collection slot itself, for comment lines that continue the inline comment stored there.
  std::optional<Comment>& collection_slot() noexcept { return collection_; }

  const std::optional<Comment>& pending() const noexcept { return pending_; }
  const std::optional<Comment>& collection() const noexcept { return collection_; }

 private:
  std::optional<Comment> pending_;
  std::size_t pending_offset_ = 0;
  std::optional<Comment> collection_;
};

// Gives `node` the comment unless it already has one; an alias never takes a comment. Returns the metadata that
// took it, or null when it was dropped.
NodeMeta* attach_if_absent(Node& node, Comment comment);

// Whether the comment line whose '#' is at byte `hash` of `text` continues the inline comment whose text ends at
// byte `inline_end`: it stands on the very next line, indented by spaces to `column`, the column (in characters)
// of that comment's '#'. Such a line reads as a further line of the same comment.
bool continues_inline_comment(std::string_view text, std::size_t inline_end, std::size_t hash,
                              std::size_t column) noexcept;

// The column, in characters, of byte `at` of `text` in its line (a byte-order mark at the start of the line not
// counted).
std::size_t character_column(std::string_view text, std::size_t at) noexcept;

// The comment text as stored: Unicode white space trimmed at both ends (an empty result is still a comment).
std::string_view comment_text(std::string_view raw) noexcept;

}  // namespace velmo::load
