// Turns parser events into document trees.
//
// The builder is the event handler of one load call: the driver hands it every event in order
// (`builder(event)`, so it also fits events::parse<Handler>). It keeps one frame per open collection on an
// explicit stack, so nesting costs no native stack, and stops building (but keeps accepting events) once a
// collection would nest deeper than `max_depth`. Sequence items and the keys and values of small mappings are
// staged on one scratch vector shared by all open frames and moved into exactly sized storage when the
// collection closes; the frame stack and the scratch vector are kept per thread between loads, so repeated loads
// reuse warm memory and the tree gets no growth reallocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "events/event.hpp"
#include "load/comment_capture.hpp"
#include "load/key_identity.hpp"
#include "tree/node.hpp"
#include "tree/shared_text.hpp"

namespace velmo::load {

struct BuildOptions {
  std::uint64_t max_depth = 1000;
  bool allow_duplicate_keys = false;
  // Keep every completed document (load_all). Without it only the last top-level node is kept (load_one).
  bool collect_documents = false;
  // Stop at the start of a second document and report where it is (extra_document).
  bool single_document = false;
};

// An alias met inside the collection its anchor names.
struct RecursiveAlias {
  std::string name;
  std::size_t offset;    // where the alias starts
  std::size_t document;  // the index of its document
};

class TreeBuilder {
 public:
  // `source` is the text being parsed: scalar and comment texts that stand verbatim in it become views of it
  // instead of copies.
  TreeBuilder(SharedText source, BuildOptions options);
  ~TreeBuilder();
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  // Inline, so that the driver's loop dispatches each event without a call.
  void operator()(const events::Event& event);

  // The last duplicate key found. Keys load alike as load::same_loaded_key says; a key written as an alias
  // stands for the node its anchor names there.
  const std::optional<DuplicateKey>& duplicate() const noexcept { return duplicate_; }
  // The index (from 0) of the document that holds that duplicate.
  std::size_t duplicate_document() const noexcept { return duplicate_document_; }
  bool depth_exceeded() const noexcept { return depth_exceeded_; }
  // Once depth_exceeded: the byte offset where the first collection too deep starts, and its document's index.
  std::size_t depth_offset() const noexcept { return depth_offset_; }
  std::size_t depth_document() const noexcept { return depth_document_; }
  // The documents ended so far, which is the index of the one being read; counted also once building stopped.
  std::size_t documents_ended() const noexcept { return documents_ended_; }
  // True when some scalar's text was exactly "<<" (in any style).
  bool merge_key_seen() const noexcept { return merge_key_seen_; }
  // With single_document: the byte offset where a second document starts, once the builder has met it (and
  // stopped building).
  const std::optional<std::size_t>& extra_document() const noexcept { return extra_document_; }
  // The first alias met inside its own anchored collection.
  const std::optional<RecursiveAlias>& recursive_alias() const noexcept { return recursive_alias_; }

  // The last completed top-level node, if any.
  std::optional<Node> take_root();
  // One root per completed document (only with collect_documents).
  std::vector<Node> take_documents() noexcept { return std::move(documents_); }

  struct Frame;
  struct Scratch;

 private:
  void on_scalar(const events::Event& event);
  void on_alias(const events::Event& event);
  void on_collection_start(const events::Event& event, bool mapping);
  void on_collection_end(const events::Event& event);
  void on_comment(const events::Event& event);
  void on_document_start(const events::Event& event);
  void on_document_end();
  // An inline comment was stored at `meta` or `slot` (both null: dropped), or a comment line continues it.
  void note_inline(const events::Event& event, NodeMeta* meta, std::optional<Comment>* slot);
  bool continue_inline(const events::Event& event);
  // Writes the continued lines into the comment and forgets it: before any event that may move its node.
  void close_inline();

  void set_properties(NodeMeta& meta, const events::Event& event);
  // `start`: the byte offset where the node starts in the source.
  void attach(Node&& node, std::size_t start);
  void add_value(Frame& frame, Node&& value);
  void spill(Frame& frame);
  void note_duplicate(const Node& key, std::size_t offset);
  // Whether a duplicate at `offset` of document `document` comes before the one noted, if any.
  bool precedes_duplicate(std::size_t offset, std::size_t document) const noexcept;
  void check_alias_keys(const Node& root);
  Frame& top() noexcept;
  SharedText share(std::string_view text);

  SharedText source_;
  SharedTextViews source_views_{source_};  // declared after source_, which it refers to
  BuildOptions options_;
  Scratch* scratch_;                  // the thread's scratch, or owned_scratch_ when that one is busy
  std::unique_ptr<Scratch> owned_scratch_;
  std::size_t depth_ = 0;             // open frames: scratch_->frames[0, depth_)
  std::optional<Node> root_;
  std::vector<Node> documents_;
  CommentSlots comments_;
  std::optional<DuplicateKey> duplicate_;
  std::size_t duplicate_document_ = 0;
  std::size_t depth_offset_ = 0;
  std::size_t depth_document_ = 0;
  // Where each alias written as a key of the current document starts, in order; checked when it ends.
  std::vector<std::size_t> alias_keys_;
  // Indexed by anchor number (the parser numbers every anchor definition of the stream apart): whether the
  // collection it names is still open.
  std::vector<bool> open_anchors_;
  std::size_t documents_ended_ = 0;
  std::optional<std::size_t> extra_document_;
  // An inline comment met before the document's root: one on its "---" line.
  std::optional<Comment> marker_comment_;
  std::optional<RecursiveAlias> recursive_alias_;
  // The inline comment met last, while comment lines right below it may continue it (see
  // continues_inline_comment): where it was stored, where its text ends, the column of its '#', and the further
  // lines gathered so far (each after a line feed). Forgotten at the next event that is not a comment.
  struct InlineComment {
    bool open = false;
    NodeMeta* meta = nullptr;
    std::optional<Comment>* slot = nullptr;
    std::size_t hash = 0;
    std::size_t end = 0;
    std::optional<std::size_t> column;
    std::string more;
  };
  InlineComment inline_;
  // Set once the tree will not be returned (too deep, or a second document of a single-document load): events
  // are still accepted but build nothing.
  bool stopped_ = false;
  bool depth_exceeded_ = false;
  bool merge_key_seen_ = false;
};

inline void TreeBuilder::operator()(const events::Event& event) {
  // Past the depth limit the tree is never returned: stop building, let the parser go on to find parse errors
  // (whose document is still counted).
  if (inline_.open && event.type != events::EventType::Comment) close_inline();
  if (stopped_) [[unlikely]] {
    if (event.type == events::EventType::DocumentEnd) ++documents_ended_;
    return;
  }
  switch (event.type) {
    case events::EventType::Scalar:
      on_scalar(event);
      break;
    case events::EventType::MappingStart:
      on_collection_start(event, true);
      break;
    case events::EventType::SequenceStart:
      on_collection_start(event, false);
      break;
    case events::EventType::MappingEnd:
    case events::EventType::SequenceEnd:
      on_collection_end(event);
      break;
    case events::EventType::Alias:
      on_alias(event);
      break;
    case events::EventType::Comment:
      on_comment(event);
      break;
    case events::EventType::DocumentEnd:
      on_document_end();
      break;
    case events::EventType::DocumentStart:
      on_document_start(event);
      break;
    case events::EventType::StreamStart:
    case events::EventType::StreamEnd:
      break;
  }
}

}  // namespace velmo::load
