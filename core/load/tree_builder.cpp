#include "load/tree_builder.hpp"

#include <algorithm>
#include <functional>

#include "load/alias_keys.hpp"
#include "load/convert_tag.hpp"
#include "load/key_identity.hpp"
#include "tree/pairs.hpp"

namespace velmo::load {

// One open collection. Frames are reused: a closed frame stays in the pool for the next collection.
//
// Its staged nodes are scratch nodes [staged_begin, end): a sequence's items, or a mapping's keys and values in
// turn (an odd count means a key waits for its value). A mapping stages as long as it is small (distinct keys
// found by a linear scan, as Pairs itself does for small mappings) and lands in an exactly sized Pairs when it
// closes; one that outgrows the stage spills into `pairs`, whose hash index keeps large mappings linear to
// build. A spilled mapping stages only its waiting key.
struct TreeBuilder::Frame {
  NodeMeta meta;  // anchor and tag; the comment comes from the collection slot when the frame closes
  Pairs pairs;    // entries of a spilled mapping
  std::size_t staged_begin = 0;
  std::size_t start = 0;    // byte offset of the start event
  std::size_t key_start = 0;  // byte offset where the waiting key starts
  std::size_t max_end = 0;  // largest end among the entries' ranges (when has_end)
  std::uint32_t anchor = 0;  // the anchor's number, 0 for none
  bool mapping = false;
  bool flow = false;
  bool has_end = false;
  bool spilled = false;
};

struct TreeBuilder::Scratch {
  std::vector<Frame> frames;
  TreeVector<Node> staged;  // staged nodes of every open frame, innermost last
  bool in_use = false;
};

namespace {

// Memory kept between loads is capped so one huge document does not pin its staging memory for good.
constexpr std::size_t kMaxKeptStaged = std::size_t{1} << 16;
constexpr std::size_t kMaxKeptFrames = std::size_t{1} << 12;
// Entries a mapping stages before it spills into a Pairs (which indexes mappings larger than this).
constexpr std::size_t kMaxStagedEntries = Pairs::kIndexThreshold;

// Node equality (the tree's key identity) with the cheap, usual mismatches (kind, scalar text) decided inline.
inline bool same_key(const Node& a, const Node& b) {
  if (a.kind() != b.kind()) return false;
  if (a.is_scalar() && a.value().view() != b.value().view()) return false;
  return a == b;
}

thread_local TreeBuilder::Scratch t_scratch;

}  // namespace

TreeBuilder::TreeBuilder(SharedText source, BuildOptions options)
    : source_(std::move(source)), options_(options), scratch_(&t_scratch) {
  // A builder on a thread that is already building (a load nested in another) stages into its own scratch.
  if (scratch_->in_use) {
    owned_scratch_ = std::make_unique<Scratch>();
    scratch_ = owned_scratch_.get();
  }
  scratch_->in_use = true;
}

TreeBuilder::~TreeBuilder() {
  // A failed parse can leave collections open; their frames are dropped rather than kept with content.
  if (depth_ != 0) scratch_->frames.clear();
  scratch_->staged.clear();
  if (scratch_->staged.capacity() > kMaxKeptStaged) TreeVector<Node>().swap(scratch_->staged);
  if (scratch_->frames.size() > kMaxKeptFrames) std::vector<Frame>().swap(scratch_->frames);
  scratch_->in_use = false;
}

TreeBuilder::Frame& TreeBuilder::top() noexcept { return scratch_->frames[depth_ - 1]; }

std::optional<Node> TreeBuilder::take_root() {
  if (inline_.open) close_inline();
  return std::exchange(root_, std::nullopt);
}

SharedText TreeBuilder::share(std::string_view text) {
  if (text.empty()) return {};
  const std::string_view source = source_.view();
  const std::less_equal<const char*> at_or_before;
  if (at_or_before(source.data(), text.data()) && at_or_before(text.data() + text.size(), source.data() + source.size())) {
    return source_views_.substr(static_cast<std::size_t>(text.data() - source.data()), text.size());
  }
  return SharedText::copy_of(text);
}

void TreeBuilder::set_properties(NodeMeta& meta, const events::Event& event) {
  if (event.anchor != 0) meta.set_anchor(std::string(event.anchor_name));
  if (event.has_tag) meta.set_tag(convert_tag(event.tag_prefix, event.tag_suffix));
}

void TreeBuilder::on_scalar(const events::Event& event) {
  if (event.value == "<<") merge_key_seen_ = true;
  const bool block = event.style == events::ScalarStyle::Literal || event.style == events::ScalarStyle::Folded;
  Node node = Node::scalar(share(event.value), static_cast<ScalarStyle>(event.style),
                           block ? static_cast<Chomping>(event.chomping) : Chomping::Clip);
  NodeMeta& meta = *node.meta();
  meta.set_source_range(SourceRange{event.start.offset, event.end.offset});
  const bool empty_before_comment = event.value.empty() && event.start.offset == event.end.offset &&
                                    comments_.pending_offset() > event.start.offset;
  if (comments_.pending() && !empty_before_comment) meta.set_comment(comments_.take_pending());
  if (event.anchor != 0 || event.has_tag) set_properties(meta, event);
  attach(std::move(node), event.start.offset);
}

void TreeBuilder::on_alias(const events::Event& event) {
  // An alias of a collection still open would make the collection hold itself: a value without end.
  if (event.anchor < open_anchors_.size() && open_anchors_[event.anchor] && !recursive_alias_) {
    recursive_alias_ = RecursiveAlias{std::string(event.anchor_name), event.start.offset, documents_ended_};
  }
  // An alias has no source range of its own, but the collection holding it still ends after it.
  if (depth_ != 0) {
    Frame& frame = top();
    frame.max_end = frame.has_end ? std::max(frame.max_end, event.end.offset) : event.end.offset;
    frame.has_end = true;
  }
  // An alias leaves the pending comment for the next node.
  attach(Node::alias(event.anchor_name), event.start.offset);
}

void TreeBuilder::on_collection_start(const events::Event& event, bool mapping) {
  if (depth_ >= options_.max_depth) {
    depth_exceeded_ = true;
    depth_offset_ = event.start.offset;
    depth_document_ = documents_ended_;
    stopped_ = true;
    return;
  }
  comments_.open_collection();
  std::vector<Frame>& frames = scratch_->frames;
  if (depth_ == frames.size()) frames.emplace_back();
  Frame& frame = frames[depth_++];
  frame.meta = NodeMeta();
  frame.staged_begin = scratch_->staged.size();
  frame.start = event.start.offset;
  frame.max_end = 0;
  frame.mapping = mapping;
  frame.flow = event.flow;
  frame.has_end = false;
  frame.spilled = false;
  frame.anchor = event.anchor;
  if (event.anchor != 0) {
    if (event.anchor >= open_anchors_.size()) open_anchors_.resize(std::size_t{event.anchor} + 1);
    open_anchors_[event.anchor] = true;
  }
  set_properties(frame.meta, event);
}

void TreeBuilder::on_collection_end(const events::Event& event) {
  if (depth_ == 0) return;
  Frame& frame = top();
  TreeVector<Node>& staged = scratch_->staged;
  const std::size_t first = frame.staged_begin;
  Node node = frame.mapping ? Node::mapping(frame.flow) : Node::sequence(frame.flow);
  // Staged nodes move into the collection's block as bytes; their staging slots are then dropped unrun.
  if (frame.mapping) {
    const std::size_t entries = (staged.size() - first) / 2;
    staged.erase(first + 2 * entries, staged.size());  // a key still waiting for its value (none normally)
    if (frame.spilled) {
      node.pairs() = std::move(frame.pairs);
    } else if (entries != 0) {
      // Staged keys were checked against each other as they came.
      node.pairs().append_relocated(staged.data() + first, entries);
      staged.discard_relocated(first);
    }
  } else if (staged.size() != first) {
    node.items().append_relocated(staged.data() + first, staged.size() - first);
    staged.discard_relocated(first);
  }
  NodeMeta& meta = *node.meta();
  meta = std::move(frame.meta);
  if (comments_.collection()) meta.set_comment(comments_.take_collection());
  // A flow collection ends after its closing bracket; a block one where its last entry ends.
  const std::size_t end = frame.flow ? event.end.offset : frame.has_end ? frame.max_end : event.start.offset;
  const std::size_t start = frame.start;
  meta.set_source_range(SourceRange{start, end});
  if (frame.anchor != 0) open_anchors_[frame.anchor] = false;
  --depth_;
  attach(std::move(node), start);
}

void TreeBuilder::on_comment(const events::Event& event) {
  Comment comment{share(comment_text(event.value)), !event.inline_comment};
  if (comment.standalone) {
    if (inline_.open && continue_inline(event)) return;
    if (inline_.open) close_inline();
    comments_.set_pending(std::move(comment), event.start.offset);
    return;
  }
  if (inline_.open) close_inline();
  if (depth_ == 0) {
    if (root_) {
      note_inline(event, attach_if_absent(*root_, std::move(comment)), nullptr);
    } else {
      marker_comment_ = std::move(comment);  // on the "---" line
      note_inline(event, nullptr, &marker_comment_);
    }
    return;
  }
  Frame& frame = top();
  TreeVector<Node>& staged = scratch_->staged;
  const std::size_t count = staged.size() - frame.staged_begin;
  // The last item, the waiting key, or the last entry's value: the last staged node in each case.
  if (count != 0) {
    note_inline(event, attach_if_absent(staged.back(), std::move(comment)), nullptr);
  } else if (frame.spilled) {
    note_inline(event, attach_if_absent(frame.pairs[frame.pairs.size() - 1].value(), std::move(comment)), nullptr);
  } else {
    comments_.set_collection(std::move(comment));
    note_inline(event, nullptr, &comments_.collection_slot());
  }
}

void TreeBuilder::note_inline(const events::Event& event, NodeMeta* meta, std::optional<Comment>* slot) {
  inline_.open = true;
  inline_.meta = meta;
  inline_.slot = slot;
  inline_.hash = event.start.offset;
  inline_.end = event.end.offset;
  inline_.column.reset();
  inline_.more.clear();
}

bool TreeBuilder::continue_inline(const events::Event& event) {
  const std::string_view text = source_.view();
  if (inline_.end >= event.start.offset || event.start.offset >= text.size()) return false;
  if (!inline_.column) inline_.column = character_column(text, inline_.hash);
  if (!continues_inline_comment(text, inline_.end, event.start.offset, *inline_.column)) return false;
  // A line of a dropped comment goes with it.
  if (inline_.meta != nullptr || inline_.slot != nullptr) {
    inline_.more += '\n';
    inline_.more += comment_text(event.value);
  }
  inline_.end = event.end.offset;
  return true;
}

void TreeBuilder::close_inline() {
  inline_.open = false;
  if (inline_.more.empty()) return;
  const Comment* comment = inline_.meta != nullptr ? inline_.meta->comment()
                           : inline_.slot != nullptr && inline_.slot->has_value() ? &**inline_.slot
                                                                                   : nullptr;
  if (comment != nullptr) {
    std::string text(comment->text.view());
    text += inline_.more;
    Comment joined{SharedText::copy_of(text), false};
    if (inline_.meta != nullptr) {
      inline_.meta->set_comment(std::move(joined));
    } else {
      *inline_.slot = std::move(joined);
    }
  }
  inline_.more.clear();
}

void TreeBuilder::on_document_start(const events::Event& event) {
  if (options_.single_document && documents_ended_ != 0) {
    extra_document_ = event.start.offset;
    stopped_ = true;
    return;
  }
  alias_keys_.clear();  // a document that ended early, past the depth limit
  marker_comment_.reset();
}

void TreeBuilder::on_document_end() {
  ++documents_ended_;
  // An empty document has nothing else to carry the comment on its "---" line (`--- # note`).
  if (marker_comment_ && root_ && root_->is_scalar() && root_->value().empty() &&
      root_->style() == ScalarStyle::Plain) {
    attach_if_absent(*root_, std::move(*marker_comment_));
  }
  marker_comment_.reset();
  if (!alias_keys_.empty()) {
    if (root_ && (!duplicate_ || duplicate_document_ == documents_ended_ - 1)) check_alias_keys(*root_);
    alias_keys_.clear();
  }
  // The root moves into the list rather than being copied: nothing can reach it afterwards except an inline
  // comment on a following "---" line, which belongs to no stored document and is dropped.
  if (options_.collect_documents && root_) {
    documents_.push_back(std::move(*root_));
    root_.reset();
  }
}

void TreeBuilder::attach(Node&& node, std::size_t start) {
  if (depth_ == 0) {
    root_ = std::move(node);
    return;
  }
  Frame& frame = top();
  if (const auto range = node.source_range()) {
    frame.max_end = frame.has_end ? std::max(frame.max_end, range->end) : range->end;
    frame.has_end = true;
  }
  TreeVector<Node>& staged = scratch_->staged;
  // An item, or a key (an even count of staged mapping nodes: no key is waiting), is staged as it is.
  if (!frame.mapping) {
    staged.push_back(std::move(node));
    return;
  }
  if ((staged.size() - frame.staged_begin) % 2 == 0) {
    frame.key_start = start;
    // An alias key stands for its anchored node, which the tree can only look up once the document is whole.
    if (node.is_alias() && !options_.allow_duplicate_keys) alias_keys_.push_back(start);
    staged.push_back(std::move(node));
    return;
  }
  add_value(frame, std::move(node));
}

void TreeBuilder::add_value(Frame& frame, Node&& value) {
  TreeVector<Node>& staged = scratch_->staged;
  // Keys that load alike are duplicates. Null-like keys are exempt from the check; equal keys (node equality)
  // still only get the new value. An alias key is checked once the document is whole (check_alias_keys): two
  // aliases of one name may name different nodes when the anchor is defined again between them, so here it is
  // only appended.
  const bool alias_key = !options_.allow_duplicate_keys && staged.back().is_alias();
  const bool check = !options_.allow_duplicate_keys && !alias_key && !is_null_like_key(staged.back());
  if (alias_key && !frame.spilled) {
    if (staged.size() - 1 - frame.staged_begin < 2 * kMaxStagedEntries) {
      staged.push_back(std::move(value));
      return;
    }
    spill(frame);
  }
  if (!frame.spilled) {
    const Node& key = staged.back();
    const std::size_t last_key = staged.size() - 1;
    for (std::size_t i = frame.staged_begin; i < last_key; i += 2) {
      const Node& other = staged[i];
      if (check ? !same_loaded_key(other, key) : !same_key(other, key)) continue;
      if (check) {
        note_duplicate(key, frame.key_start);
        if (!same_key(other, key)) continue;  // one loaded key, two tree keys: both stay
      }
      staged[i + 1] = std::move(value);
      staged.pop_back();
      return;
    }
    if (last_key - frame.staged_begin < 2 * kMaxStagedEntries) {
      staged.push_back(std::move(value));
      return;
    }
    spill(frame);
  }
  // Looked up only now: spilling moves the waiting key within the staging vector.
  const Node& key = staged.back();
  Pairs& pairs = frame.pairs;
  // Node-equal keys load alike too, so a key no other loads like is appended after one probe.
  std::optional<std::size_t> position;
  if (alias_key) {
    // Appended as it is (see above).
  } else if (!check) {
    position = pairs.find_index(key);
  } else if (pairs.find_index_if(key, Pairs::key_hash(key), same_loaded_key)) {
    note_duplicate(key, frame.key_start);
    position = pairs.find_index(key);
  }
  if (position) {
    pairs[*position].value() = std::move(value);
  } else {
    pairs.append_distinct(std::move(staged.back()), std::move(value));
  }
  staged.pop_back();
}

// Moves a mapping's staged entries (all but the waiting key) into its Pairs.
void TreeBuilder::spill(Frame& frame) {
  TreeVector<Node>& staged = scratch_->staged;
  const std::size_t first = frame.staged_begin;
  const std::size_t last_key = staged.size() - 1;
  frame.pairs = Pairs();
  frame.pairs.reserve(2 * kMaxStagedEntries);
  frame.pairs.append_relocated(staged.data() + first, (last_key - first) / 2);
  // The waiting key takes the first relocated slot.
  ::new (static_cast<void*>(staged.data() + first)) Node(std::move(staged[last_key]));
  staged.discard_relocated(first + 1);
  frame.spilled = true;
}

bool TreeBuilder::precedes_duplicate(std::size_t offset, std::size_t document) const noexcept {
  if (!duplicate_) return true;
  return document < duplicate_document_ || (document == duplicate_document_ && offset < duplicate_->offset);
}

void TreeBuilder::note_duplicate(const Node& key, std::size_t offset) {
  // The first duplicate of the text is the one reported; duplicates are found as their values end, which is not
  // always in the order of the text.
  if (!precedes_duplicate(offset, documents_ended_)) return;
  // A scalar key is named by its text, any other by its rendering (with its own range, not the first key's).
  duplicate_ = DuplicateKey{duplicate_key_text(key), offset};
  duplicate_document_ = documents_ended_;
}

void TreeBuilder::check_alias_keys(const Node& root) {
  const std::size_t document = documents_ended_ - 1;  // checked once the document has ended
  if (auto found = find_alias_key_duplicate(root, alias_keys_)) {
    if (!precedes_duplicate(found->offset, document)) return;
    duplicate_ = std::move(*found);
    duplicate_document_ = document;
  }
}

}  // namespace velmo::load
