#include "editing/editor.hpp"

#include <algorithm>
#include <memory>

#include "editing/flow_lines.hpp"
#include "editing/merge_keys.hpp"
#include "editing/rebase.hpp"
#include "emit/needs_quotes.hpp"
#include "load/comment_capture.hpp"
#include "serializer/scalar_writers.hpp"
#include "serializer/serializer.hpp"

namespace velmo::editing {

using Kind = EditError::Kind;

namespace {

EditError serializer_failure(const SerializeError& e) { return failure(Kind::Detail, e.display()); }

// The texts of the lines an edit writes: line ends as the text has them, and the first line after the text
// its place keeps.
std::string finish_lines(std::string rendered, std::string_view base, const Place* place, std::size_t column,
                         bool crlf) {
  std::string out;
  if (place != nullptr) {
    out.append(base.substr(place->lines.start, place->prefix));
    // The rendered first line starts with `column` spaces where the kept text stands.
    rendered.erase(0, std::min(column, rendered.size()));
  }
  if (!crlf) {
    out += rendered;
    return out;
  }
  out.reserve(out.size() + rendered.size() + rendered.size() / 16);
  for (const char c : rendered) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The node holding the standalone comment that the lines written for `node` would start with, to set it aside.
Node* held_leading_comment(Node* node) {
  return const_cast<Node*>(leading_comment_holder(static_cast<const Node*>(node)));
}

// Takes a node's standalone comment off for as long as it lives.
class CommentAside {
 public:
  explicit CommentAside(Node* node) : node_(node) {
    if (node_ != nullptr) {
      saved_ = *node_->comment();
      node_->meta()->set_comment(std::nullopt);
    }
  }
  ~CommentAside() {
    if (node_ != nullptr) node_->meta()->set_comment(std::move(saved_));
  }
  CommentAside(const CommentAside&) = delete;
  CommentAside& operator=(const CommentAside&) = delete;

 private:
  Node* node_;
  std::optional<Comment> saved_;
};

}  // namespace

const Node* leading_comment_holder(const Node* node) {
  while (node != nullptr && !node->is_alias()) {
    const Comment* c = node->comment();
    if (c != nullptr && c->standalone) return node;
    if (node->flow_style() || node->size() == 0 || !node->meta()->has_no_metadata()) return nullptr;
    if (node->is_mapping()) {
      node = &node->pairs()[0].key();
    } else if (node->is_sequence()) {
      node = &node->items()[0];
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

EditError failure(Kind kind, std::string payload) { return EditError{kind, std::move(payload)}; }

std::size_t item_position(std::int64_t index, std::size_t size) noexcept {
  if (index >= 0) return static_cast<std::size_t>(index);
  return static_cast<std::size_t>(static_cast<std::int64_t>(size) + index);
}

bool in_range(std::int64_t index, std::size_t size) noexcept {
  const auto n = static_cast<std::int64_t>(size);
  const std::int64_t at = index < 0 ? n + index : index;
  return at >= 0 && at < n;
}

// The first entry whose key is a scalar with this text. A mapping loaded without duplicate keys holds each text
// once, so its index finds the common plain key without a scan.
std::optional<std::size_t> key_position(const Node& mapping, std::string_view text, bool unique_texts) {
  // Null-like keys are never duplicates of each other when loading, so their texts may repeat.
  const bool null_like = text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
  if (unique_texts && !null_like && mapping.size() > 8) {
    if (const auto at = mapping.pairs().find_index(Node::scalar(SharedText::copy_of(text)))) return at;
  }
  const PairEntry* e = find_key_by_text(mapping, text);
  if (e == nullptr) return std::nullopt;
  return static_cast<std::size_t>(e - mapping.pairs().begin());
}

// The key a path names when an edit writes it: plain where it reads back as the same text in every reader,
// else double-quoted (keys made of line breaks, tabs, or words such as "yes" or "1").
Node new_key_node(std::string_view text, const SchemaHandle& schema) {
  const bool quoted = text.empty() || needs_quotes(text, schema) ||
                      plain_style_for(text, PlainContext::Block, true) != PlainStyle::Plain;
  return Node::scalar(SharedText::copy_of(text), quoted ? ScalarStyle::DoubleQuoted : ScalarStyle::Plain);
}

// Follows the first `count` segments of `path` from `root`; aliases are never followed.
std::variant<Chain, EditError> walk(Node& root, const Path& path, std::size_t count, bool unique_texts) {
  Chain chain{Link{&root, nullptr, 0}};
  for (std::size_t i = 0; i < count; ++i) {
    const Segment& seg = path[i];
    Node& current = *chain.back().node;
    if (current.is_mapping() && seg.is_key()) {
      const auto at = key_position(current, seg.key_text(), unique_texts);
      if (!at) return failure(Kind::MissingPath, seg.key_text());
      chain.push_back(Link{&current.pairs()[*at].value(), &current, *at});
    } else if (current.is_sequence() && !seg.is_key()) {
      if (!in_range(seg.index_value(), current.size())) return failure(Kind::MissingPath, segment_text(seg));
      const std::size_t at = item_position(seg.index_value(), current.size());
      chain.push_back(Link{&current.items()[at], &current, at});
    } else {
      return failure(Kind::CannotDescend, segment_text(seg));
    }
  }
  return chain;
}

// The first anchor inside `removed` (its own anchor aside when `keep_own`) that an alias of the document still
// names, or none: removing it would leave the alias without a node, and the text could not be read back.
std::vector<std::string_view> anchors_inside(const Node& node, bool keep_own) {
  std::vector<std::string_view> anchors;
  std::vector<const Node*> stack{&node};
  while (!stack.empty()) {
    const Node& n = *stack.back();
    stack.pop_back();
    if (const std::string* a = n.anchor(); a != nullptr && !(keep_own && &n == &node)) anchors.push_back(*a);
    for (std::size_t i = 0; i < n.child_slots(); ++i) stack.push_back(&n.child_slot(i));
  }
  return anchors;
}

std::optional<std::string> anchor_in_use(const Node& root, const Node& removed, bool keep_own) {
  const std::vector<std::string_view> anchors = anchors_inside(removed, keep_own);
  if (anchors.empty()) return std::nullopt;
  std::vector<const Node*> stack{&root};
  while (!stack.empty()) {
    const Node& n = *stack.back();
    stack.pop_back();
    if (&n == &removed) continue;
    if (n.is_alias() && std::find(anchors.begin(), anchors.end(), n.alias_name()) != anchors.end()) {
      return std::string(n.alias_name());
    }
    for (std::size_t i = 0; i < n.child_slots(); ++i) stack.push_back(&n.child_slot(i));
  }
  return std::nullopt;
}

// Inside a flow collection everything is written in flow style: a new value placed there takes that style, so
// that the tree says what the text holds.
void written_in_flow(Node& node) {
  std::vector<Node*> stack{&node};
  while (!stack.empty()) {
    Node& n = *stack.back();
    stack.pop_back();
    if (!n.is_collection()) continue;
    n.set_flow_style(true);
    for (std::size_t i = 0; i < n.child_slots(); ++i) stack.push_back(&n.child_slot(i));
  }
}

// Whether one of the first `count` nodes of the chain is a flow collection.
bool inside_flow(const Chain& chain, std::size_t count) {
  for (std::size_t i = 0; i < count && i < chain.size(); ++i) {
    if (chain[i].node->is_collection() && chain[i].node->flow_style()) return true;
  }
  return false;
}

void Editor::ensure_splice_state() {
  if (!doc_.splice_probed) {
    doc_.splice_probed = true;
    if (doc_.source && doc_.source->size() < kMaxSplicedBytes) {
      doc_.splice = std::make_unique<SpliceState>(*doc_.source);
    }
  }
  if (doc_.splice && !doc_.splice->rewrites_document() && doc_.splice->breaks_at_lone_carriage_returns()) {
    doc_.splice->rewrite_document();
  }
  if (doc_.reread_ranges) {
    // A rollback put back nodes whose ranges point into another base than the rest: read the text again, or, if
    // the tree cannot be matched to it, write the document's lines anew at the next flush.
    doc_.reread_ranges = false;
    if (doc_.splice && !doc_.splice->rewrites_document() && !rebase()) doc_.splice->rewrite_document();
    return;
  }
  if (doc_.splice && doc_.splice->ranges_stale) {
    const RangeBase before = range_base(doc_);
    follow_flush();
    follow_range_move(doc_, before);
  }
}

void Editor::follow_flush() {
  ++doc_.range_epoch;
  SpliceState& s = state();
  bool partial = false;
  std::vector<Node*> stack{&doc_.root};
  while (!stack.empty()) {
    Node& node = *stack.back();
    stack.pop_back();
    if (node.is_alias()) continue;
    if (const auto r = node.source_range()) {
      const auto moved = s.moved(r->start, r->end);
      partial = partial || !moved;
      node.meta()->set_source_range(moved ? std::optional<SourceRange>(SourceRange{moved->first, moved->second})
                                          : std::nullopt);
    }
    if (node.is_sequence()) {
      for (Node& item : node.items()) stack.push_back(&item);
    } else if (node.is_mapping()) {
      for (PairEntry& e : node.pairs()) {
        stack.push_back(&e.key_in_place());
        stack.push_back(&e.value());
      }
    }
  }
  s.forget_moves();
  s.ranges_stale = false;
  s.ranges_partial = s.ranges_partial || partial;
}

bool Editor::rebase() {
  // While the document's lines wait to be written anew, the text does not say what the tree holds.
  if (!doc_.splice || rebased_ || doc_.splice->rewrites_document()) return false;
  rebased_ = true;
  const RangeBase before = range_base(doc_);
  ++doc_.range_epoch;
  SpliceState& s = state();
  const SharedText text = s.edited() ? s.join() : s.base();
  if (!refresh_ranges(doc_.root, text, doc_.load_options, doc_.stream_index, doc_.stream_has_many)) {
    give_up_ = true;
    return false;
  }
  s.rebase(text);
  s.ranges_stale = false;
  s.ranges_partial = false;
  if (doc_.dirty) {
    doc_.source = text;
    doc_.dirty = false;
  }
  follow_range_move(doc_, before);
  return true;
}

std::variant<Chain, EditError> Editor::chain_to(const Path& path, std::size_t count) {
  auto walked = walk(doc_.root, path, count, unique_texts());
  if (auto* chain = std::get_if<Chain>(&walked)) prepare(*chain);
  return walked;
}

void Editor::prepare(const Chain& chain) {
  if (!splicing() || rebased_ || !state().reread_may_help()) return;
  for (const Link& l : chain) {
    if (l.parent != nullptr && l.parent->is_mapping() && !l.parent->pairs()[l.index].key().source_range()) {
      rebase();
      return;
    }
    if (l.node->is_alias()) continue;
    const auto range = l.node->source_range();
    if (!range || state().cuts_edit({range->start, range->end}, l.parent == nullptr)) {
      rebase();
      return;
    }
  }
}

TextLayout Editor::layout_near(const Chain& chain, std::size_t depth) {
  SpliceState& s = state();
  if (!s.layout_known()) s.set_layout(measure_layout(doc_.root, regions()));
  TextLayout layout = s.layout();
  const Regions r = regions();
  for (std::size_t i = 1; i <= depth && i < chain.size(); ++i) {
    const Link& l = chain[i];
    if (l.parent->is_mapping()) layout.learn_from_entry(l.parent->pairs()[l.index].key(), *l.node, r);
  }
  return layout;
}

Editor::Found Editor::locate(const Chain& chain, std::size_t depth, Place& out) {
  const Regions r = regions();
  std::optional<Place> place;
  if (depth == 0) {
    if (!doc_.root.source_range()) return Found::NoRange;
    place = r.root(doc_.root);
  } else {
    const Link& l = chain[depth];
    if (l.parent->is_mapping()) {
      const PairEntry& e = l.parent->pairs()[l.index];
      if (!e.key().source_range() || (!e.value().is_alias() && !e.value().source_range())) return Found::NoRange;
      place = r.entry(*l.parent, l.index);
    } else {
      if (!l.node->is_alias() && !l.node->source_range()) return Found::NoRange;
      place = r.item(*l.parent, l.index);
    }
  }
  if (!place) return Found::Unfit;
  if (state().cuts_edit(place->lines, depth == 0)) return Found::NoRange;
  // Lines of spaces after the node stay: what is written there takes them into account (a last block scalar
  // is not written where they would become its text).
  out = *place;
  return Found::Yes;
}

std::optional<std::size_t> Editor::unit(const Chain& chain, std::size_t depth, Place& place) {
  for (;;) {
    bool missing = false;
    for (std::size_t d = depth + 1; d-- > 0;) {
      const Found f = locate(chain, d, place);
      if (f == Found::Yes) return d;
      if (f == Found::NoRange && state().reread_may_help() && !rebased_) {
        missing = true;
        break;
      }
    }
    if (!missing || !rebase()) return std::nullopt;
  }
}

bool Editor::leading_comment_above(const Chain& chain, std::size_t depth, const Place& place) {
  const Node* start = &doc_.root;
  if (depth != 0) {
    const Link& l = chain[depth];
    start = l.parent->is_mapping() ? &l.parent->pairs()[l.index].key() : l.node;
  }
  const Node* holder = leading_comment_holder(start);
  if (holder == nullptr) return true;
  // A comment of several lines is written as as many comment lines; the last stands right above.
  std::string_view text = holder->comment()->text.view();
  if (const std::size_t nl = text.rfind('\n'); nl != std::string_view::npos) text.remove_prefix(nl + 1);
  return regions().comment_above(place.lines.start, text);
}

namespace {

// The node written last among the lines of `node`: the last item or entry value of a block collection, down.
const Node& written_last(const Node& node) {
  const Node* n = &node;
  while (n->is_collection() && !n->flow_style() && n->size() != 0) {
    n = n->is_sequence() ? &n->items().back() : &n->pairs()[n->size() - 1].value();
  }
  return *n;
}

}  // namespace

std::variant<std::string, EditError> Editor::render_unit(const Chain& chain, std::size_t depth, const Place& place,
                                                         bool comment_above) {
  const MergeEntriesBack merges(*this, chain, depth);
  const TextLayout layout = layout_near(chain, depth == 0 ? 0 : depth - 1);
  const Regions r = regions();
  // Flow collections written over several lines stay so.
  FlowLayouts flow_lines;
  find_flow_lines(*chain[depth].node, r, state().text(), flow_lines);
  if (depth != 0 && chain[depth].parent->is_mapping()) {
    find_flow_lines(chain[depth].parent->pairs()[chain[depth].index].key(), r, state().text(), flow_lines);
  }
  Node& node = *chain[depth].node;
  if (depth == 0) {
    auto text = render_root(node, state(), doc_.stream_index, place, layout, comment_above, &flow_lines);
    if (auto* e = std::get_if<SerializeError>(&text)) return serializer_failure(*e);
    return std::move(std::get<std::string>(text));
  }
  SerializeOptions options = layout.serialize_options();
  options.tag_directives = &state().tag_directives(doc_.stream_index);
  options.block_scalars = !r.deeper_line_at(place.lines.end, place.column);
  if (!flow_lines.empty()) options.flow_lines = &flow_lines;
  if (r.empty_line_at(place.lines.end)) options.last_before_empty_lines = &written_last(*chain[depth].node);
  std::variant<std::string, SerializeError> text;
  const Link& l = chain[depth];
  if (l.parent->is_mapping()) {
    PairEntry& e = l.parent->pairs()[l.index];
    CommentAside aside(comment_above ? held_leading_comment(&e.key_in_place()) : nullptr);
    text = render_mapping_entry(e.key(), node, place.column, depth - 1, options);
  } else {
    CommentAside aside(comment_above ? held_leading_comment(&node) : nullptr);
    text = render_sequence_item(node, place.column, depth - 1, options);
  }
  if (auto* e = std::get_if<SerializeError>(&text)) return serializer_failure(*e);
  return finish_lines(std::move(std::get<std::string>(text)), state().text(), &place, place.column, layout.crlf);
}

std::variant<std::string, SerializeError> render_root(Node& root, SpliceState& state, std::size_t stream_index,
                                                      const Place& place, const TextLayout& layout,
                                                      bool comment_stays, const FlowLayouts* flow_lines) {
  const Regions regions(state);
  SerializeOptions options = layout.serialize_options();
  options.tag_directives = &state.tag_directives(stream_index);
  options.block_scalars = !regions.deeper_line_at(place.lines.end, place.column);
  if (flow_lines != nullptr && !flow_lines->empty()) options.flow_lines = flow_lines;
  if (regions.empty_line_at(place.lines.end)) options.last_before_empty_lines = &written_last(root);
  options.indent_offset = place.column;
  {
    // After a document marker kept on the line, a comment on the first line written stands further right.
    std::string_view kept = state.text().substr(place.lines.start, place.prefix);
    while (kept.starts_with("\xEF\xBB\xBF")) kept.remove_prefix(3);
    if (place.column == 0 && !kept.empty() && kept.find_first_not_of(' ') != std::string_view::npos) {
      options.first_line_column = load::character_column(kept, kept.size()) + (kept.back() == ' ' ? 0 : 1);
    }
  }
  std::variant<std::string, SerializeError> text;
  {
    CommentAside aside(comment_stays ? held_leading_comment(&root) : nullptr);
    Node scratch;
    text = serialize(root_to_write(root, scratch), options);
  }
  if (std::holds_alternative<SerializeError>(text)) return text;
  std::string lines = std::move(std::get<std::string>(text));
  if (lines.find_first_not_of(" \n") == std::string::npos) {
    // A root that writes as nothing would leave no document in a stream: null reads back as the same value.
    lines = std::string(place.column, ' ') + "null\n";
  }
  const std::string_view base = state.text();
  Place kept = place;
  const std::string_view prefix = base.substr(place.lines.start, place.prefix);
  std::string_view after_marks = prefix;
  while (after_marks.starts_with("\xEF\xBB\xBF")) after_marks.remove_prefix(3);
  if (place.column == 0 && !prefix.empty() && prefix.find_first_not_of(' ') != std::string_view::npos &&
      !after_marks.empty()) {
    // After a "---" marker: a block collection, or comment lines, start on the next line (the marker's line
    // without the blanks that stood before the node), anything else after a space (the properties of a block
    // collection too, as they stood).
    const bool block = root.is_collection() && !root.flow_style() && root.size() != 0;
    const bool properties = lines.starts_with('&') || lines.starts_with('!');
    if ((block && !properties) || lines.starts_with('#')) {
      lines.insert(lines.begin(), '\n');
      while (kept.prefix > 0 && base[kept.lines.start + kept.prefix - 1] == ' ') --kept.prefix;
    } else if (prefix.back() != ' ') {
      lines.insert(lines.begin(), ' ');
    }
  }
  std::string finished = finish_lines(std::move(lines), base, &kept, kept.column, layout.crlf);
  // After a last line without a line feed, the new lines start with one.
  if (place.lines.start == base.size() && !base.empty() && base.back() != '\n' && base.back() != '\r') {
    finished.insert(0, layout.crlf ? "\r\n" : "\n");
  }
  return finished;
}

void Editor::keep_for_undo(const Chain& chain, std::size_t depth) {
  if (recording()) record(undo_restore(position_of(chain, depth), chain[depth].node->deep_copy()));
}

void Editor::keep_key_for_undo(const Chain& chain, std::size_t depth) {
  if (!recording() || depth == 0 || !chain[depth].parent->is_mapping()) return;
  UndoStep step;
  step.kind = UndoStep::Kind::RestoreKey;
  step.at = position_of(chain, depth - 1);
  step.index = chain[depth].index;
  step.key = chain[depth].parent->pairs()[chain[depth].index].key();
  record(std::move(step));
}

const Node& root_to_write(const Node& root, Node& scratch) {
  if (!root.is_scalar() || root.style() != ScalarStyle::Plain || !root.value().empty() ||
      root.meta()->has_properties()) {
    return root;
  }
  scratch = Node::null();
  if (const Comment* comment = root.comment()) scratch.meta()->set_comment(*comment);
  return scratch;
}

NodePosition position_of(const Chain& chain, std::size_t depth) {
  NodePosition at;
  at.reserve(depth);
  for (std::size_t i = 1; i <= depth && i < chain.size(); ++i) at.push_back(chain[i].index);
  return at;
}

UndoStep undo_restore(NodePosition at, Node old) {
  UndoStep step;
  step.kind = UndoStep::Kind::Restore;
  step.at = std::move(at);
  step.value = std::move(old);
  return step;
}

UndoStep undo_erase(NodePosition collection, std::size_t index) {
  UndoStep step;
  step.kind = UndoStep::Kind::Erase;
  step.at = std::move(collection);
  step.index = index;
  return step;
}

UndoStep undo_reinsert(NodePosition collection, std::size_t index, Node key, Node value) {
  UndoStep step;
  step.kind = UndoStep::Kind::Reinsert;
  step.at = std::move(collection);
  step.index = index;
  step.key = std::move(key);
  step.value = std::move(value);
  return step;
}

void Editor::finish_edit() {
  if (doc_.splice) {
    bool ok = !give_up_;
    for (Splice& s : splices_) {
      if (!ok) break;
      ok = state().apply(std::move(s));
    }
    if (!ok) doc_.splice->rewrite_document();
  }
  follow_merges(*this);
  record_undo(doc_, undo_);
  ++doc_.revision;
  doc_.dirty = true;
}

std::variant<std::string, EditError> Editor::render_new(const Chain& chain, std::size_t depth, const Node* key,
                                                        const Node& value, std::size_t at, std::size_t column) {
  const TextLayout layout = layout_near(chain, depth);
  SerializeOptions options = layout.serialize_options();
  options.tag_directives = &state().tag_directives(doc_.stream_index);
  options.block_scalars = !regions().deeper_line_at(at, column);
  if (regions().empty_line_at(at)) options.last_before_empty_lines = &written_last(value);
  auto text = key != nullptr ? render_mapping_entry(*key, value, column, depth, options)
                             : render_sequence_item(value, column, depth, options);
  if (auto* e = std::get_if<SerializeError>(&text)) return serializer_failure(*e);
  std::string lines = finish_lines(std::move(std::get<std::string>(text)), {}, nullptr, 0, layout.crlf);
  // After a last line without a line feed, the new lines start with one (unless lines an earlier edit put there,
  // which end with one, come first).
  const std::string_view base = state().text();
  if (at == base.size() && !base.empty() && base.back() != '\n' && !state().edit_ends_at(at)) {
    lines.insert(0, layout.crlf ? "\r\n" : "\n");
  }
  return lines;
}

namespace {

// Whether `node` is a block scalar kept with "+": every blank line after it is its text.
bool keeps_trailing_lines(const Node& node) {
  return node.is_scalar() && node.chomping() == Chomping::Keep &&
         (node.style() == ScalarStyle::Literal || node.style() == ScalarStyle::Folded);
}

}  // namespace

// Where new lines go at the end of a block collection that had `old_size` entries or items before the edit, and
// their column; none when the collection has no place of its own in the text (then the entry or item holding it
// is written anew).
std::optional<std::pair<std::size_t, std::size_t>> append_point(Editor& ed, const Node& collection,
                                                                 std::size_t old_size) {
  if (!ed.splicing() || collection.flow_style() || old_size == 0) return std::nullopt;
  const auto range = collection.source_range();
  if (!range || range->end > ed.state().text().size()) return std::nullopt;
  const Regions r = ed.regions();
  // Entries line up with the first key (even one after a dash), items with the first dash.
  const std::size_t column = r.column_of(range->start);
  // Lines of blanks after a last "+" block scalar are its trailing lines: new lines go after them. So are the
  // further lines of a comment after the last entry.
  std::size_t at = r.over_comment_continuation(range->end, r.after_lines(range->start, range->end));
  // (The last entry of the text, not one an edit added after it.)
  std::size_t i = old_size - 1;
  const auto entry_value = [&](std::size_t k) -> const Node& {
    return collection.is_sequence() ? collection.items()[k] : collection.pairs()[k].value();
  };
  while (i > 0 && !entry_value(i).source_range()) --i;
  if (keeps_trailing_lines(written_last(entry_value(i)))) at = r.over_blank_lines(at);
  if (ed.crosses_edits({at, at})) return std::nullopt;
  return std::make_pair(at, column);
}

// The entry or item at chain position `depth`, or the nearest one above it that has a place. Found before the
// tree changes; none (and splicing given up) when not even the root has one.
std::optional<Unit> find_unit(Editor& ed, const Chain& chain, std::size_t depth) {
  if (!ed.splicing()) return std::nullopt;
  Unit u;
  const auto d = ed.unit(chain, depth, u.place);
  if (!d) {
    ed.give_up();
    return std::nullopt;
  }
  u.depth = *d;
  return u;
}

// Writes the unit anew from the changed tree.
void splice_at(Editor& ed, const Chain& chain, const std::optional<Unit>& unit, std::optional<EditError>& error) {
  if (!unit || !ed.splicing()) return;
  // The comment the lines start with stands above them, or else (a comment the edit moved to the front, or one
  // the lines held after their first dashes) is written with them.
  Place place = unit->place;
  // Lines of spaces after the lines stay, unless the lines end with a block scalar: it would be written otherwise
  // before them (they could become its text, or be refused in it), so they go with it.
  const Node& last = written_last(*chain[unit->depth].node);
  if (last.is_scalar() && (last.style() == ScalarStyle::Literal || last.style() == ScalarStyle::Folded)) {
    const std::size_t spaces_end = ed.regions().over_space_lines(place.lines.end);
    if (spaces_end > place.lines.end && place.lines.end > place.lines.start &&
        !ed.state().holds_edit({place.lines.end - 1, spaces_end + 1})) {
      place.lines.end = spaces_end;
    }
  }
  const bool comment_above = ed.leading_comment_above(chain, unit->depth, place);
  auto text = ed.render_unit(chain, unit->depth, place, comment_above);
  if (auto* e = std::get_if<EditError>(&text)) {
    error = *e;
    return;
  }
  ed.add(Splice{Splice::Kind::Replace, std::move(std::get<std::string>(text)), place.lines, place.node, true,
                unit->depth == 0});
}

void splice_unit(Editor& ed, const Chain& chain, std::size_t depth, std::optional<EditError>& error) {
  splice_at(ed, chain, find_unit(ed, chain, depth), error);
}

// Adds the lines of the mapping's new last entry (already in the tree) at the end of the mapping at chain
// position `depth`.
void splice_new_entry(Editor& ed, const Chain& chain, std::size_t depth, std::optional<EditError>& error) {
  if (!ed.splicing()) return;
  const Node& mapping = *chain[depth].node;
  auto point = append_point(ed, mapping, mapping.size() - 1);
  if (!point && depth == 0 && !mapping.source_range() && mapping.size() == 1 && !ed.doc().stream_has_many) {
    // A document without a node (empty, or only comments) gets its first entry at the end of its text.
    point = std::make_pair(ed.state().text().size(), std::size_t{0});
  }
  if (!point) {
    splice_unit(ed, chain, depth, error);
    return;
  }
  const PairEntry& e = mapping.pairs()[mapping.size() - 1];
  auto text = ed.render_new(chain, depth, &e.key(), e.value(), point->first, point->second);
  if (auto* err = std::get_if<EditError>(&text)) {
    error = *err;
    return;
  }
  const auto range = mapping.source_range();
  const BaseRange owner = range ? BaseRange{range->start, range->end} : BaseRange{point->first, point->first};
  ed.add(Splice{Splice::Kind::Insert, std::move(std::get<std::string>(text)), {point->first, point->first}, owner,
                true});
}

// Removes the lines of the entry or item at chain position `depth` (still in the tree), with the comment lines
// above it; writes the holder anew where the lines cannot go alone. Returns whether the holder must be written
// anew once the tree has changed.
bool splice_removal(Editor& ed, const Chain& chain, std::size_t depth) {
  if (!ed.splicing()) return false;
  const Node& parent = *chain[depth].parent;
  if (parent.size() == 1) return true;  // an empty collection is written "{}" or "[]"
  Place place;
  for (;;) {
    const auto f = ed.locate(chain, depth, place);
    if (f == Editor::Found::Yes) break;
    if (f == Editor::Found::NoRange && ed.state().reread_may_help() && ed.rebase()) continue;
    return true;
  }
  if (place.after_indicator) {
    // The first entry of an item's mapping shares its line with the dash: the next entry moves up onto the
    // dash line, and the lines between go.
    const std::size_t index = chain[depth].index;
    if (!parent.is_mapping() || index != 0) return true;
    Chain next = chain;
    next.back() = Link{&chain[depth].parent->pairs()[1].value(), chain[depth].parent, 1};
    Place second;
    if (ed.locate(next, depth, second) != Editor::Found::Yes || second.after_indicator ||
        second.column != place.column) {
      return true;
    }
    const std::size_t second_line_end = ed.regions().after_lines(second.node.start, second.node.start + 1);
    // The next entry's first line is copied from the base: an edit there would be lost.
    if (ed.state().holds_edit({place.lines.start, second_line_end})) return true;
    const std::string_view text = ed.state().text();
    std::string moved(text.substr(place.lines.start, place.prefix));
    moved.append(text.substr(second.node.start, second_line_end - second.node.start));
    ed.add(Splice{Splice::Kind::Replace, std::move(moved), {place.lines.start, second_line_end}, place.node, true});
    return false;
  }
  // The lines go from the start of the first one, keeping a byte-order mark, and take the comment lines
  // directly above them along, unless an earlier edit put lines in between (an item inserted ahead of this one).
  const std::size_t first = place.lines.start + place.prefix - place.column;
  std::size_t start = ed.regions().extend_over_comment_lines(first);
  if (start < first && ed.state().holds_edit({start, first + 1})) start = first;
  // Comment lines right after it, indented deeper than it, are inside it and go too: left behind a block scalar
  // that keeps its trailing lines, they would become its text.
  std::size_t end = place.lines.end;
  const std::string_view text = ed.state().text();
  for (;;) {
    std::size_t i = end;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size() || text[i] != '#' || i - end <= place.column) break;
    const std::size_t next = ed.regions().after_lines(i, i + 1);
    // (Lines an earlier edit put in right after it, or among those lines, stay, and so do the lines below.)
    if (ed.state().holds_edit({end - 1, next})) break;
    end = next;
  }
  // After a block scalar that keeps its trailing lines, the blank lines below would become its text: they go too.
  if (const std::size_t index = chain[depth].index; index > 0) {
    const Node& before = parent.is_sequence() ? parent.items()[index - 1] : parent.pairs()[index - 1].value();
    if (keeps_trailing_lines(written_last(before))) {
      const std::size_t over = ed.regions().over_blank_lines(end);
      if (over > end && !ed.state().holds_edit({end, over})) end = over;
    }
  }
  ed.add(Splice{Splice::Kind::Delete, {}, {start, end}, place.node, true});
  return false;
}

}  // namespace velmo::editing
