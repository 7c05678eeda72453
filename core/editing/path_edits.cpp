#include "editing/path_edits.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "editing/anchor_order.hpp"
#include "editing/carry_over.hpp"
#include "editing/document_rewrite.hpp"
#include "editing/editor.hpp"
#include "editing/merge_keys.hpp"
#include "editing/rebase.hpp"
#include "editing/region.hpp"
#include "editing/scalar_meaning.hpp"
#include "editing/splice_state.hpp"
#include "editing/text_layout.hpp"
#include "emit/needs_quotes.hpp"
#include "serializer/scalar_writers.hpp"
#include "serializer/serializer.hpp"

namespace velmo::editing {

namespace {

using Kind = EditError::Kind;

// Whether a value that replaces another takes the old one's look: a move and a set of many values put theirs as
// they are.
enum class Look : bool { CarriedOver, AsGiven };

// The node at the end of `chain` (an item, or an entry's value) becomes `value`, carrying over its look.
EditResult replace_value(Editor& ed, const Chain& chain, const Path& path, Node value, Look look) {
  Node& slot = *chain.back().node;
  const bool carried = look == Look::CarriedOver;
  if (auto name = anchor_in_use(ed.doc(), slot, carried && value.kind() == slot.kind(), &path)) {
    return failure(Kind::Detail, "anchor-in-use:" + *name);
  }
  const auto unit = find_unit(ed, chain, chain.size() - 1);
  const auto old_range = slot.source_range();
  if (inside_flow(chain, chain.size() - 1)) written_in_flow(value);
  Node fresh = carried ? carry_over(std::move(value), slot, ed.doc().schema) : std::move(value);
  Node old = std::exchange(slot, std::move(fresh));
  // A new scalar stands for the old one's bytes, so a later edit of it replaces the same lines; a new collection
  // is laid out anew, and a later edit inside it reads the text again.
  if (old_range && slot.meta() && !slot.is_collection()) slot.meta()->set_source_range(old_range);
  std::optional<EditError> error;
  splice_at(ed, chain, unit, error);
  if (error) {
    slot = std::move(old);
    return error;
  }
  ed.record(undo_restore(position_of(chain, chain.size() - 1), std::move(old)));
  ed.finish_edit();
  return std::nullopt;
}

// A root that loads as null, which setting a key makes a mapping: the null of a text without a document, or a
// scalar that reads as null under the document's schema (an empty document, "~", "null", "!!null", what a move
// or a set left there), anchored or not.
bool null_valued_root(const Node& root, const SchemaHandle& schema) {
  if (root.is_null()) return true;
  if (!root.is_scalar()) return false;
  const auto meaning = scalar_meaning(root, schema);
  return meaning && meaning->kind() == Resolved::Kind::Null;
}

// Whether `text` holds nothing but blanks and comments from `at` on.
bool only_comments_from(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const char c = text[at];
    if (c == '#') {
      at = text.find('\n', at);
      if (at == std::string_view::npos) return true;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return false;
    }
    ++at;
  }
  return true;
}

// The mapping a null root becomes, placed where the root was in the text: a scalar's lines are written anew; an
// empty document's first entry goes in at the end of the text when only comments follow, else where the empty
// node stands (before a "..." marker, or another document of the stream).
Node mapping_for_null_root(Editor& ed, const Node& root) {
  Node mapping = Node::mapping(false);
  if (const Comment* comment = root.comment(); comment != nullptr && comment->standalone) {
    mapping.meta()->set_comment(*comment);
  }
  // The anchor stays (no alias can name a root scalar from inside it); a tag of a scalar type would not fit.
  if (const std::string* anchor = root.anchor()) mapping.meta()->set_anchor(*anchor);
  if (!ed.splicing()) return mapping;
  // A root an earlier edit wrote anew (a comment set on an empty document's null) has its lines once the text is
  // read again.
  const auto known = root.source_range();
  if ((!known || known->start == known->end) && ed.state().reread_may_help()) ed.rebase();
  const auto range = root.source_range();
  if (!range) return mapping;
  if (range->start != range->end || root.meta()->has_properties() || ed.doc().stream_has_many ||
      !only_comments_from(ed.state().text(), range->start)) {
    // From the scalar's properties on: its tag goes, and its anchor is written with the mapping.
    const std::size_t first =
        root.meta()->has_properties() ? Regions(ed.state()).root_properties_start(range->start) : range->start;
    mapping.meta()->set_source_range(SourceRange{first, range->end});
  }
  return mapping;
}

// Adds an entry to the mapping at the end of `chain`, and how to take it out again.
void add_entry(Editor& ed, const Chain& chain, Node key, Node value) {
  Node& mapping = *chain.back().node;
  const NodePosition at = ed.recording() ? position_of(chain, chain.size() - 1) : NodePosition{};
  if (ed.recording()) {
    // An equal key already there keeps its place and gets the value.
    if (const auto same = mapping.pairs().find_index(key)) {
      NodePosition value_at = at;
      value_at.push_back(*same);
      ed.record(undo_restore(std::move(value_at), mapping.pairs()[*same].value()));
    }
  }
  const auto added = mapping.pairs().insert(std::move(key), std::move(value));
  if (added.inserted) ed.record(undo_erase(at, added.index));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------

namespace {
EditResult set_value(Document& doc, const Path& path, Node value, bool create_missing, Look look);

// Whether one of the first `count` segments names "<<" in a mapping whose text merges: the tree's "<<" there is
// a merged-in copy of a source's quoted "<<" key, and editing inside it would write it as a second "<<" entry.
bool through_merged_merge_key(const Document& doc, const Path& path, std::size_t count) {
  for (std::size_t i = 0; i < count && i < path.size(); ++i) {
    if (path[i].is_key() && path[i].key_text() == "<<" &&
        has_merge_entry(doc, Path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i)))) {
      return true;
    }
  }
  return false;
}
}  // namespace

EditResult set_path(Document& doc, const Path& path, Node value, bool create_missing) {
  return set_value(doc, path, std::move(value), create_missing, Look::CarriedOver);
}

namespace {

EditResult set_value(Document& doc, const Path& path, Node value, bool create_missing, Look look) {
  if (!path.empty() && through_merged_merge_key(doc, path, path.size() - 1)) {
    return failure(Kind::Detail, "cannot-edit-inside-merge:<<");
  }
  Editor ed(doc);
  std::optional<EditError> error;
  if (path.empty()) {
    Chain chain{Link{&doc.root, nullptr, 0}};
    const auto unit = find_unit(ed, chain, 0);
    Node old = std::exchange(doc.root, std::move(value));
    splice_at(ed, chain, unit, error);
    if (error) {
      doc.root = std::move(old);
      return error;
    }
    ed.record(undo_restore({}, std::move(old)));
    ed.finish_edit();
    return std::nullopt;
  }
  const bool null_root = null_valued_root(doc.root, doc.schema);
  Node old_root;
  if (null_root) old_root = std::exchange(doc.root, mapping_for_null_root(ed, doc.root));
  auto restore_root = [&] {
    if (null_root) doc.root = std::move(old_root);
  };
  // A null root that became a mapping: putting the null back undoes the whole edit.
  auto finish = [&] {
    if (null_root) {
      ed.forget_undo();
      ed.record(undo_restore({}, std::move(old_root)));
      // The range it took over is not the text it now has: the next edit reads the text again.
      doc.root.meta()->set_source_range(std::nullopt);
    }
    ed.finish_edit();
  };

  auto walked = walk(doc.root, path, path.size() - 1, ed.unique_texts());
  if (auto* e = std::get_if<EditError>(&walked)) {
    if (!create_missing || e->kind != Kind::MissingPath) {
      restore_root();
      return *e;
    }
    // Walk while nodes exist, then build the missing mappings from the inside out.
    Chain chain{Link{&doc.root, nullptr, 0}};
    std::size_t m = 0;
    for (; m < path.size(); ++m) {
      Node& current = *chain.back().node;
      const Segment& seg = path[m];
      if (current.is_alias()) {
        restore_root();
        return failure(Kind::CannotEditAlias);
      }
      if (current.is_mapping() && seg.is_key()) {
        const auto at = key_position(current, seg.key_text(), ed.unique_texts());
        if (!at) break;
        chain.push_back(Link{&current.pairs()[*at].value(), &current, *at});
      } else if (current.is_sequence() && !seg.is_key()) {
        if (!in_range(seg.index_value(), current.size())) {
          restore_root();
          return failure(Kind::Detail, "index-out-of-range-edit:" + segment_text(seg));
        }
        const std::size_t at = item_position(seg.index_value(), current.size());
        chain.push_back(Link{&current.items()[at], &current, at});
      } else {
        restore_root();
        return failure(Kind::CreateNeedsMapping);
      }
    }
    ed.prepare(chain);
    Node& holder = *chain.back().node;
    if (!holder.is_mapping()) {
      restore_root();
      return failure(Kind::CreateNeedsMapping);
    }
    for (std::size_t i = m; i < path.size(); ++i) {
      if (!path[i].is_key()) {
        restore_root();
        return failure(Kind::CreateNeedsMapping);
      }
    }
    // Beside the text's merge entry a new "<<" key would load as a second one.
    if (path[m].key_text() == "<<" && ed.splicing() && has_merge_entry(doc, Path(path.begin(), path.begin() + m))) {
      restore_root();
      return failure(Kind::Detail, "cannot-edit-inside-merge:<<");
    }
    Node built = std::move(value);
    for (std::size_t i = path.size(); i-- > m + 1;) {
      Node wrapper = Node::mapping(false);
      wrapper.pairs().insert(new_key_node(path[i].key_text(), doc.schema), std::move(built));
      built = std::move(wrapper);
    }
    // The mappings made on the way too: inside a flow collection they are written in flow style.
    if (inside_flow(chain, chain.size())) written_in_flow(built);
    add_entry(ed, chain, new_key_node(path[m].key_text(), doc.schema), std::move(built));
    splice_new_entry(ed, chain, chain.size() - 1, error);
    if (error) {
      holder.pairs().pop_back();
      restore_root();
      return error;
    }
    finish();
    return std::nullopt;
  }

  Chain chain = std::move(std::get<Chain>(walked));
  ed.prepare(chain);
  Node& parent = *chain.back().node;
  const Segment& last = path.back();
  if (parent.is_alias()) {
    restore_root();
    return failure(Kind::CannotEditAlias);
  }
  if (!last.is_key()) {
    if (!parent.is_sequence()) {
      restore_root();
      return failure(Kind::CreateNeedsMapping);
    }
    if (!in_range(last.index_value(), parent.size())) {
      restore_root();
      return failure(Kind::Detail, "index-out-of-range-edit:" + segment_text(last));
    }
    const std::size_t at = item_position(last.index_value(), parent.size());
    chain.push_back(Link{&parent.items()[at], &parent, at});
    return replace_value(ed, chain, path, std::move(value), look);
  }
  if (!parent.is_mapping()) {
    restore_root();
    return failure(Kind::CreateNeedsMapping);
  }
  if (!null_root && last.key_text() == "<<") {
    // The tree keeps no merge entry (a "<<" it holds came in through the merge): where the text has one, its
    // value is what changes.
    if (auto merged = set_merge_value(ed, chain, path, value)) return *merged;
  }
  const auto at = key_position(parent, last.key_text(), ed.unique_texts());
  if (!at) {
    if (inside_flow(chain, chain.size())) written_in_flow(value);
    add_entry(ed, chain, new_key_node(last.key_text(), doc.schema), std::move(value));
    splice_new_entry(ed, chain, chain.size() - 1, error);
    if (error) {
      parent.pairs().pop_back();
      restore_root();
      return error;
    }
    finish();
    return std::nullopt;
  }
  // A key without a range was written by an earlier edit, or came in through a merge; reading the text again
  // tells the two apart.
  if (!parent.pairs()[*at].key().source_range() && ed.splicing() && ed.state().reread_may_help()) ed.rebase();
  PairEntry& entry = parent.pairs()[*at];
  if (!entry.key().source_range() && parent.source_range() && ed.splicing()) {
    // A key the mapping has only through a merge: it gets an entry of its own, written after the mapping's
    // own entries, and the merge stays as it is.
    Node key = entry.key();
    if (inside_flow(chain, chain.size())) written_in_flow(value);
    Node fresh = look == Look::CarriedOver ? carry_over(std::move(value), entry.value(), ed.doc().schema)
                                           : std::move(value);
    Node old_value = entry.value();
    ed.record(undo_reinsert(position_of(chain, chain.size() - 1), *at, key, old_value));
    parent.pairs().erase(*at);
    add_entry(ed, chain, std::move(key), std::move(fresh));
    splice_new_entry(ed, chain, chain.size() - 1, error);
    if (error) {
      parent.pairs().pop_back();
      parent.pairs().insert_at(*at, Node::scalar(SharedText::copy_of(last.key_text())), std::move(old_value));
      return error;
    }
    finish();
    return std::nullopt;
  }
  chain.push_back(Link{&entry.value(), &parent, *at});
  return replace_value(ed, chain, path, std::move(value), look);
}

}  // namespace

EditResult delete_path(Document& doc, const Path& path) {
  if (path.empty()) return failure(Kind::Failed);
  if (through_merged_merge_key(doc, path, path.size() - 1)) return failure(Kind::Detail, "cannot-edit-inside-merge:<<");
  Editor ed(doc);
  auto walked = ed.chain_to(path, path.size() - 1);
  if (auto* e = std::get_if<EditError>(&walked)) return *e;
  Chain chain = std::move(std::get<Chain>(walked));
  Node& parent = *chain.back().node;
  if (parent.is_alias()) return failure(Kind::CannotEditAlias);
  const Segment& last = path.back();
  std::size_t at;
  if (parent.is_sequence() && !last.is_key()) {
    if (!in_range(last.index_value(), parent.size())) return failure(Kind::IndexOutOfRange);
    at = item_position(last.index_value(), parent.size());
    chain.push_back(Link{&parent.items()[at], &parent, at});
  } else if (parent.is_mapping() && last.is_key()) {
    const auto found = key_position(parent, last.key_text(), ed.unique_texts());
    if (!found) return failure(Kind::MissingTarget);
    at = *found;
    chain.push_back(Link{&parent.pairs()[at].value(), &parent, at});
  } else {
    return failure(Kind::MissingTarget);
  }
  const std::size_t depth = chain.size() - 1;
  const bool unplaced_key = parent.is_mapping() && !parent.pairs()[at].key().source_range();
  if (unplaced_key && ed.splicing() && ed.state().reread_may_help()) {
    ed.rebase();
  }
  const Node& removed = parent.is_sequence() ? parent.items()[at] : parent.pairs()[at].value();
  if (auto name = anchor_in_use(doc, removed, false, &path)) return failure(Kind::Detail, "anchor-in-use:" + *name);
  // A key the mapping has only through a merge has no lines to remove, and the merge would bring it back: the
  // mapping is written anew, its merged entries as entries of its own.
  const bool merged = ed.splicing() && parent.is_mapping() && !parent.pairs()[at].key().source_range() &&
                      parent.source_range();
  if (merged) {
    // The mapping is written without its merge entry: an anchor that entry holds (a sort may have put one
    // there, at its first use) must have no other use.
    const Path holder(path.begin(), path.end() - 1);
    if (auto name = anchor_in_use(doc, parent, true, &holder)) return failure(Kind::Detail, "anchor-in-use:" + *name);
  }
  const bool rewrite_holder = merged || splice_removal(ed, chain, depth);
  if (ed.recording()) {
    const bool mapping = parent.is_mapping();
    ed.record(undo_reinsert(position_of(chain, depth - 1), at, mapping ? parent.pairs()[at].key() : Node(),
                            std::move(mapping ? parent.pairs()[at].value() : parent.items()[at])));
  }
  if (parent.is_sequence()) {
    parent.items().erase(at);
  } else {
    parent.pairs().erase(at);
  }
  if (rewrite_holder) {
    if (merged) ed.write_merge_out(&parent);
    chain.pop_back();
    std::optional<EditError> error;
    splice_unit(ed, chain, depth - 1, error);
    if (error) ed.give_up();  // the tree has changed; its text is written whole at the next flush
  }
  ed.finish_edit();
  return std::nullopt;
}

EditResult insert_path(Document& doc, const Path& path, std::int64_t index, Node value) {
  if (through_merged_merge_key(doc, path, path.size())) return failure(Kind::Detail, "cannot-edit-inside-merge:<<");
  Editor ed(doc);
  auto walked = ed.chain_to(path, path.size());
  if (auto* e = std::get_if<EditError>(&walked)) return *e;
  Chain chain = std::move(std::get<Chain>(walked));
  Node& seq = *chain.back().node;
  if (seq.is_alias()) return failure(Kind::CannotEditAlias);
  if (!seq.is_sequence()) return failure(Kind::NotASequence);
  const auto n = static_cast<std::int64_t>(seq.size());
  const std::int64_t at = index < 0 ? n + index : index;
  if (at < 0 || at > n) return failure(Kind::IndexOutOfRange);
  const auto pos = static_cast<std::size_t>(at);
  const std::size_t depth = chain.size() - 1;
  std::optional<EditError> error;

  // Where the new item's lines go, found before the tree changes.
  std::optional<std::pair<std::size_t, std::size_t>> point;
  bool appends = true;
  if (ed.splicing()) {
    if (pos == seq.size()) {
      point = append_point(ed, seq, seq.size());
    } else {
      Chain probe = chain;
      probe.push_back(Link{&seq.items()[pos], &seq, pos});
      Place place;
      Editor::Found f = ed.locate(probe, depth + 1, place);
      if (f == Editor::Found::NoRange && ed.state().reread_may_help() && ed.rebase()) {
        f = ed.locate(probe, depth + 1, place);
      }
      if (f == Editor::Found::Yes && !place.after_indicator && place.prefix == place.column) {
        point = std::make_pair(place.lines.start, place.column);
        appends = false;
      }
    }
  }
  if (inside_flow(chain, chain.size())) written_in_flow(value);
  seq.items().insert(pos, std::move(value));
  if (!point) {
    splice_unit(ed, chain, depth, error);
  } else {
    auto text = ed.render_new(chain, depth, nullptr, seq.items()[pos], point->first, point->second);
    if (auto* e = std::get_if<EditError>(&text)) {
      error = *e;
    } else {
      const auto range = seq.source_range();
      ed.add(Splice{Splice::Kind::Insert, std::move(std::get<std::string>(text)), {point->first, point->first},
                    range ? BaseRange{range->start, range->end} : BaseRange{}, appends});
    }
  }
  if (error) {
    seq.items().erase(pos);
    return error;
  }
  ed.record(undo_erase(position_of(chain, depth), pos));
  ed.finish_edit();
  return std::nullopt;
}

EditResult append_path(Document& doc, const Path& path, Node value) {
  // Appending is inserting at the length; a target that is no sequence fails in insert_path as it should.
  const auto found = resolve_path(doc.root, path);
  const Node* target = std::holds_alternative<const Node*>(found) ? std::get<const Node*>(found) : nullptr;
  const std::size_t length = target != nullptr && target->is_sequence() ? target->size() : 0;
  return insert_path(doc, path, static_cast<std::int64_t>(length), std::move(value));
}

namespace {

// A rename writes the key's own line anew with the new key in the old one's place, everything else on it (the
// indentation, a dash, the value, a comment) as it stands; the value's lines do not change. None when that does
// not fit: a key with properties or over several lines, a line an earlier edit wrote, or a key that would
// need another form in a flow collection.
std::optional<Splice> key_line_splice(Editor& ed, const Node& mapping, const Node& old_key, Node& fresh) {
  if (!ed.splicing() || !old_key.is_scalar() || old_key.meta()->has_properties()) return std::nullopt;
  const auto range = old_key.source_range();
  const std::string_view text = ed.state().text();
  if (!range || range->start >= range->end || range->end > text.size()) return std::nullopt;
  const std::string_view old_text = text.substr(range->start, range->end - range->start);
  if (old_text.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  const Regions r = ed.regions();
  const std::size_t first = r.line_start(range->start);
  const std::size_t end = r.after_lines(range->start, range->end);
  if (ed.state().holds_edit({first, end}) || ed.state().cuts_edit({first, end})) return std::nullopt;
  std::string written;
  if (fresh.style() == ScalarStyle::Plain) {
    const std::string_view key = fresh.value().view();
    if (mapping.flow_style() && plain_style_for(key, PlainContext::Flow, true) != PlainStyle::Plain) {
      // The quoted node holds its own copy of the text: `key` goes with the node it replaces.
      fresh = Node::scalar(SharedText::copy_of(key), ScalarStyle::DoubleQuoted);
    } else {
      written = key;
    }
  }
  if (fresh.style() == ScalarStyle::DoubleQuoted) write_double_quoted(written, fresh.value().view());
  std::string line(text.substr(first, range->start - first));
  line += written;
  line += text.substr(range->end, end - range->end);
  return Splice{Splice::Kind::Replace, std::move(line), {first, end}, {range->start, range->end}, true};
}

}  // namespace

EditResult rename_path(Document& doc, const Path& path, std::string_view new_key) {
  if (path.empty()) return failure(Kind::CannotRenameRoot);
  if (through_merged_merge_key(doc, path, path.size() - 1)) return failure(Kind::Detail, "cannot-edit-inside-merge:<<");
  Editor ed(doc);
  auto walked = ed.chain_to(path, path.size() - 1);
  if (auto* e = std::get_if<EditError>(&walked)) return *e;
  Chain chain = std::move(std::get<Chain>(walked));
  Node& parent = *chain.back().node;
  if (parent.is_alias()) return failure(Kind::CannotEditAlias);
  const Segment& last = path.back();
  if (!parent.is_mapping() || !last.is_key()) return failure(Kind::CannotRenameComplexKey);
  const auto at = key_position(parent, last.key_text(), ed.unique_texts());
  if (!at) return failure(Kind::MissingTarget);
  const Node& old_key = parent.pairs()[*at].key();
  if (!old_key.is_scalar() && !old_key.is_null()) return failure(Kind::CannotRenameComplexKey);
  if (old_key.value().view() != new_key && key_position(parent, new_key, ed.unique_texts())) {
    return failure(Kind::RenameKeyExists);
  }
  // A quoted "<<" beside the text's merge entry would load as a second one.
  if (new_key == "<<" && ed.splicing() && has_merge_entry(doc, Path(path.begin(), path.end() - 1))) {
    return failure(Kind::RenameKeyExists);
  }
  chain.push_back(Link{&parent.pairs()[*at].value(), &parent, *at});
  const auto key_range = old_key.source_range();
  Node fresh = new_key_node(new_key, doc.schema);
  std::optional<Splice> key_line;
  if (key_range) key_line = key_line_splice(ed, parent, old_key, fresh);
  if (key_line) {
    // The key's comment stays on its line, and so in the tree.
    if (const Comment* comment = old_key.comment(); comment != nullptr && !comment->standalone) {
      fresh.meta()->set_comment(*comment);
    }
  }
  const auto unit = key_line ? std::nullopt : find_unit(ed, chain, chain.size() - 1);
  if (key_range) fresh.meta()->set_source_range(key_range);
  Node previous = parent.pairs()[*at].key();
  parent.pairs().set_key(*at, std::move(fresh));
  std::optional<EditError> error;
  if (key_line) {
    ed.add(std::move(*key_line));
  } else {
    splice_at(ed, chain, unit, error);
  }
  if (error) {
    parent.pairs().set_key(*at, std::move(previous));
    return error;
  }
  if (ed.recording()) {
    UndoStep step;
    step.kind = UndoStep::Kind::RestoreKey;
    step.at = position_of(chain, chain.size() - 2);
    step.index = *at;
    step.key = std::move(previous);
    ed.record(std::move(step));
  }
  ed.finish_edit();
  return std::nullopt;
}


namespace {

// The path with each index counted from the start, as far as it leads through the tree.
Path absolute(const Node& root, const Path& path) {
  Path out = path;
  const Node* node = &root;
  for (Segment& seg : out) {
    if (node == nullptr) break;
    if (node->is_sequence() && !seg.is_key()) {
      if (!in_range(seg.index_value(), node->size())) break;
      const std::size_t at = item_position(seg.index_value(), node->size());
      seg = Segment::index(static_cast<std::int64_t>(at));
      node = &node->items()[at];
    } else if (node->is_mapping() && seg.is_key()) {
      const PairEntry* e = find_key_by_text(*node, seg.key_text());
      node = e != nullptr ? &e->value() : nullptr;
    } else {
      break;
    }
  }
  return out;
}

bool holds_alias(const Node& node) {
  std::vector<const Node*> stack{&node};
  while (!stack.empty()) {
    const Node& n = *stack.back();
    stack.pop_back();
    if (n.is_alias()) return true;
    for (std::size_t i = 0; i < n.child_slots(); ++i) stack.push_back(&n.child_slot(i));
  }
  return false;
}

// A name the entries of `mapping` define more than once, whose last definition a new order of them (entry i the
// one that was at order[i]) makes another node, while an alias of the document uses it: the aliases after the
// mapping would name another node.
std::optional<std::string> last_definition_changes(const Node& root, const Node& mapping,
                                                   std::span<const std::size_t> order) {
  std::unordered_map<std::string_view, std::vector<std::size_t>> definers;  // entries defining each name
  for (std::size_t i = 0; i < mapping.size(); ++i) {
    const PairEntry& e = mapping.pairs()[i];
    for (const Node* part : {&e.key(), &e.value()}) {
      for (const std::string_view name : anchors_inside(*part, false)) {
        auto& entries = definers[name];
        if (entries.empty() || entries.back() != i) entries.push_back(i);
      }
    }
  }
  std::vector<std::size_t> position(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
  for (const auto& [name, entries] : definers) {
    if (entries.size() < 2) continue;
    const std::size_t last_after = *std::max_element(entries.begin(), entries.end(), [&](std::size_t a, std::size_t b) {
      return position[a] < position[b];
    });
    if (last_after == entries.back()) continue;
    std::vector<const Node*> stack{&root};
    while (!stack.empty()) {
      const Node& n = *stack.back();
      stack.pop_back();
      if (n.is_alias() && n.alias_name() == name) return std::string(name);
      for (std::size_t i = 0; i < n.child_slots(); ++i) stack.push_back(&n.child_slot(i));
    }
  }
  return std::nullopt;
}

bool same_segment(const Segment& a, const Segment& b) {
  if (a.is_key() != b.is_key()) return false;
  return a.is_key() ? a.key_text() == b.key_text() : a.index_value() == b.index_value();
}

// Whether `outer` leads to `inner` or to a node that holds it.
bool leads_to(const Path& outer, const Path& inner) {
  if (outer.size() > inner.size()) return false;
  return std::equal(outer.begin(), outer.end(), inner.begin(), same_segment);
}

}  // namespace

// Both paths name nodes of the document as it is before the move: the copy replaces the node `dst` names (or
// becomes the entry it names), then the node `src` names goes. So on [x, y, z], moving item 0 to index 1 gives
// [x, z], and on [a, b, c] moving item 0 to index 2 gives [b, a]. A source inside the destination is gone with
// the node it replaced (a move onto itself changes nothing); a destination inside the source is refused.
EditResult move_path(Document& doc, const Path& src_path, const Path& dst_path) {
  const auto found = resolve_path(doc.root, src_path);
  if (auto* e = std::get_if<EditError>(&found)) return *e;
  const Path src = absolute(doc.root, src_path);
  const Path dst = absolute(doc.root, dst_path);
  if (leads_to(src, dst) && src.size() < dst.size()) return failure(Kind::Detail, "move-into-itself");
  if (leads_to(src, dst)) {
    // Onto itself (the root included): nothing moves, and the text keeps its layout; the edit still counts.
    Editor ed(doc);
    ed.finish_edit();
    return std::nullopt;
  }
  const Node& moved = *std::get<const Node*>(found);
  const AliasBindings bindings = outside_bindings(doc.root, moved);
  Node copy = moved.deep_copy();
  // The copy goes elsewhere: the ranges it was copied with describe the lines the move removes.
  std::vector<Node*> stack{&copy};
  while (!stack.empty()) {
    Node& n = *stack.back();
    stack.pop_back();
    if (NodeMeta* meta = n.meta()) meta->set_source_range(std::nullopt);
    for (std::size_t i = 0; i < n.child_slots(); ++i) stack.push_back(&n.child_slot(i));
  }
  // Both steps or neither: a failure of the second rolls the first back.
  const std::uint64_t revision = doc.revision;
  begin_transaction(doc);
  auto fail = [&](EditError e) {
    end_transaction(doc, false);
    return EditResult(std::move(e));
  };
  if (auto e = set_value(doc, dst, std::move(copy), false, Look::AsGiven)) return fail(*e);
  if (!leads_to(dst, src)) {
    if (auto e = delete_path(doc, src)) return fail(*e);
  }
  // The copy's aliases must name the nodes they named where it was.
  Path now = dst;
  if (!src.empty() && !src.back().is_key() && !leads_to(dst, src) && now.size() >= src.size() &&
      std::equal(src.begin(), src.end() - 1, now.begin(), same_segment) && !now[src.size() - 1].is_key() &&
      now[src.size() - 1].index_value() > src.back().index_value()) {
    now[src.size() - 1] = Segment::index(now[src.size() - 1].index_value() - 1);
  }
  if (!bindings.empty()) {
    const auto placed = resolve_path(doc.root, now);
    if (const auto* node = std::get_if<const Node*>(&placed)) {
      if (auto e = bindings_kept(doc.root, **node, bindings)) return fail(*e);
    }
  }
  end_transaction(doc, true);
  doc.revision = revision + 1;
  return std::nullopt;
}

EditResult set_many_path(Document& doc, std::vector<std::pair<Path, Node>> pairs) {
  const std::uint64_t revision = doc.revision;
  begin_transaction(doc);
  for (auto& [path, value] : pairs) {
    if (auto e = set_value(doc, path, std::move(value), false, Look::AsGiven)) {
      end_transaction(doc, false);
      return e;
    }
  }
  end_transaction(doc, true);
  doc.revision = revision + 1;
  doc.dirty = true;
  return std::nullopt;
}

EditResult sort_keys_path(Document& doc, const Path& path) {
  if (through_merged_merge_key(doc, path, path.size())) return failure(Kind::Detail, "cannot-edit-inside-merge:<<");
  Editor ed(doc);
  auto walked = ed.chain_to(path, path.size());
  if (auto* e = std::get_if<EditError>(&walked)) return *e;
  Chain chain = std::move(std::get<Chain>(walked));
  Node& target = *chain.back().node;
  if (target.is_alias()) return failure(Kind::CannotEditAlias);
  if (target.is_mapping()) {
    Pairs& pairs = target.pairs();
    std::vector<std::size_t> order(pairs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto text_of = [&](std::size_t i) {
      const Node& k = pairs[i].key();
      return k.is_scalar() ? k.value().view() : std::string_view();
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return text_of(a) < text_of(b); });
    bool changed = false;
    for (std::size_t i = 0; i < order.size(); ++i) changed = changed || order[i] != i;
    // A merge's alias is a use of its anchor as any alias is, but the tree does not hold it: it must not come
    // ahead of its anchor either.
    if (changed) {
      if (auto name = merge_ahead_of_anchor(doc, target, path, order)) {
        return failure(Kind::Detail, "alias-before-anchor:" + *name);
      }
      if (auto name = last_definition_changes(doc.root, target, order)) {
        return failure(Kind::Detail, "alias-target-changes:" + *name);
      }
    }
    if (changed) {
      // An alias the sort puts ahead of its anchor takes the anchored node's place: kept whole for that.
      std::optional<Node> unsorted;
      if (holds_alias(target)) unsorted = target.deep_copy();
      Pairs sorted;
      sorted.reserve(pairs.size());
      for (const std::size_t i : order) {
        sorted.append_distinct(std::move(pairs[i].key_in_place()), std::move(pairs[i].value()));
      }
      pairs = std::move(sorted);
      bool swapped = false;
      if (unsorted) {
        if (auto e = keep_anchors_first(doc.root, target, order, swapped)) {
          target = std::move(*unsorted);
          return e;
        }
      }
      if (swapped) {
        // Nodes changed places, not only entries: the mapping as it was is what undoes the edit.
        ed.record(undo_restore(position_of(chain, chain.size() - 1), std::move(*unsorted)));
      } else if (ed.recording()) {
        UndoStep step;
        step.kind = UndoStep::Kind::Reorder;
        step.at = position_of(chain, chain.size() - 1);
        step.order = std::move(order);
        ed.record(std::move(step));
      }
      std::optional<EditError> error;
      splice_unit(ed, chain, chain.size() - 1, error);
      if (error) ed.give_up();
    }
  }
  ed.finish_edit();
  return std::nullopt;
}

std::optional<SerializeError> flush(Document& doc) {
  if (!doc.dirty) return std::nullopt;
  SharedText shared;
  if (doc.splice) {
    if (doc.splice->rewrites_document()) {
      if (auto e = write_document_lines(doc)) return e;
    }
    shared = doc.splice->join();
  } else {
    Node scratch;
    auto written = serialize(root_to_write(doc.root, scratch));
    if (auto* e = std::get_if<SerializeError>(&written)) return *e;
    std::string& text = std::get<std::string>(written);
    // A root that writes as nothing would read back as no document at all; null reads back as the same value.
    if (text.find_first_not_of(" \n") == std::string::npos) text = "null\n";
    shared = SharedText::copy_of(text);
  }
  if (doc.splice) {
    // The joined text is the new base; the tree's ranges are brought to it at the next edit.
    doc.splice->rebase_after_flush(shared);
  }
  doc.source = std::move(shared);
  doc.dirty = false;
  return std::nullopt;
}

}  // namespace velmo::editing
