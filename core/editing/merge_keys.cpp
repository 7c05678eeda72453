#include "editing/merge_keys.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "editing/splice_state.hpp"
#include "load/key_identity.hpp"
#include "load/load.hpp"
#include "load/merge.hpp"

namespace velmo::editing {

namespace {

using Kind = EditError::Kind;

// The text the document's merges stand in: the current text while edits are spliced into it. None when the
// document is written from its tree (merges resolved there are written out as plain entries) or merges were
// not resolved (the tree holds the merge entries itself).
std::optional<SharedText> text_with_merges(const Document& doc) {
  if (!doc.load_options.resolve_merges) return std::nullopt;
  constexpr std::string_view kMergeKey = "<<";
  if (doc.splice && doc.splice->rewrites_document()) return std::nullopt;  // written from the tree
  if (doc.splice) {
    // Edits write no merge entry of their own: a text holds one only where its base did.
    if (doc.splice->text().find(kMergeKey) == std::string_view::npos) return std::nullopt;
    // (A text whose last lines went is one piece of its base: joined, as any edited one.)
    return doc.splice->join();
  }
  if (doc.splice_probed || !doc.source || doc.source->view().find(kMergeKey) == std::string_view::npos) {
    return std::nullopt;
  }
  return *doc.source;
}

// The document read from `text` as it was loaded, with or without its merges resolved.
std::optional<Node> read_again(const Document& doc, const SharedText& text, bool merges) {
  load::LoadOptions options = doc.load_options;
  options.resolve_merges = merges;
  if (doc.stream_has_many) {
    auto loaded = load::load_all(text, options);
    auto* roots = std::get_if<std::vector<Node>>(&loaded);
    if (roots == nullptr || doc.stream_index >= roots->size()) return std::nullopt;
    return std::move((*roots)[doc.stream_index]);
  }
  auto loaded = load::load_one(text, options);
  if (auto* node = std::get_if<Node>(&loaded)) return std::move(*node);
  return std::nullopt;
}

// The node `path` leads to in a reading of the text, or none (a path through a merged-in entry).
const Node* node_in_reading(const Node& root, const Path& path) {
  const Node* node = &root;
  for (const Segment& seg : path) {
    if (node->is_mapping() && seg.is_key()) {
      const auto at = key_position(*node, seg.key_text(), false);
      if (!at) return nullptr;
      node = &node->pairs()[*at].value();
    } else if (node->is_sequence() && !seg.is_key() && in_range(seg.index_value(), node->size())) {
      node = &node->items()[item_position(seg.index_value(), node->size())];
    } else {
      return nullptr;
    }
  }
  return node;
}

// The names a merge value's aliases use (`*a`, or `[*a, *b]`), added to `names`.
template <typename Names>
void add_merged_names(const Node& value, Names& names) {
  if (value.is_alias()) names.emplace_back(value.alias_name());
  if (!value.is_sequence()) return;
  for (const Node& item : value.items()) {
    if (item.is_alias()) names.emplace_back(item.alias_name());
  }
}

// The anchor names the merge entries of the document's text name, those inside the node at `skip` aside (they
// go with it). Merges inside keys are not resolved: their aliases are in the tree.
std::vector<std::string> merged_anchor_names(const Document& doc, const Path* skip = nullptr) {
  std::vector<std::string> names;
  const auto text = text_with_merges(doc);
  if (!text) return names;
  const auto read = read_again(doc, *text, false);
  if (!read) return names;
  const Node* skipped = skip != nullptr ? node_in_reading(*read, *skip) : nullptr;
  std::vector<const Node*> stack{&*read};
  while (!stack.empty()) {
    const Node& n = *stack.back();
    stack.pop_back();
    if (&n == skipped) continue;
    if (n.is_sequence()) {
      for (const Node& item : n.items()) stack.push_back(&item);
      continue;
    }
    if (!n.is_mapping()) continue;
    for (const PairEntry& e : n.pairs()) {
      stack.push_back(&e.value());
      if (!load::is_merge_key(e.key())) continue;
      add_merged_names(e.value(), names);
    }
  }
  return names;
}

bool holds(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void drop_ranges(Node& node) {
  std::vector<Node*> stack{&node};
  while (!stack.empty()) {
    Node& n = *stack.back();
    stack.pop_back();
    if (NodeMeta* meta = n.meta()) meta->set_source_range(std::nullopt);
    for (std::size_t i = 0; i < n.child_slots(); ++i) stack.push_back(&n.child_slot(i));
  }
}

// A merged-in copy carries no range; an entry of the mapping's own does.
bool merged_in(const PairEntry& entry) { return !entry.key().source_range(); }

// What follow_merges makes of one mapping: for each entry read from the text, the tree's entry it keeps (or
// none: a copy of the one read), and whether anything changes.
struct MappingPlan {
  std::vector<std::optional<std::size_t>> kept;
  bool changed = false;
};

MappingPlan plan_mapping(const Pairs& mine, const Pairs& theirs) {
  MappingPlan plan;
  plan.kept.resize(theirs.size());
  std::vector<bool> used(mine.size(), false);
  std::size_t kept_count = 0;
  for (std::size_t j = 0; j < theirs.size(); ++j) {
    const PairEntry& e = theirs[j];
    auto k = mine.find_index_if(e.key(), Pairs::key_hash(e.key()), load::same_loaded_key);
    if (k && used[*k]) k.reset();
    // An entry of the text's own is the tree's (its value is followed further down); a merged one is kept only
    // while it is what the merge gives.
    if (k && (!merged_in(e) || mine[*k].value() == e.value())) {
      used[*k] = true;
      plan.kept[j] = k;
      ++kept_count;
    } else {
      plan.changed = true;
    }
  }
  plan.changed = plan.changed || kept_count != mine.size();
  return plan;
}

// The text read without merging, the mapping the first `count` segments of `path` lead to there, and its merge
// entry; none when the path leads elsewhere in the text (through a merged-in copy) or the mapping has none.
struct MergeEntry {
  std::unique_ptr<Node> reading;  // where the mapping stays put
  Node* mapping = nullptr;
  std::size_t index = 0;
};

std::optional<MergeEntry> merge_entry(const Document& doc, const SharedText& text, const Path& path,
                                      std::size_t count) {
  auto read = read_again(doc, text, false);
  if (!read) return std::nullopt;
  MergeEntry found;
  found.reading = std::make_unique<Node>(std::move(*read));
  Node* node = found.reading.get();
  for (std::size_t i = 0; i < count; ++i) {
    const Segment& seg = path[i];
    if (node->is_mapping() && seg.is_key()) {
      const auto at = key_position(*node, seg.key_text(), false);
      if (!at) return std::nullopt;
      node = &node->pairs()[*at].value();
    } else if (node->is_sequence() && !seg.is_key() && in_range(seg.index_value(), node->size())) {
      node = &node->items()[item_position(seg.index_value(), node->size())];
    } else {
      return std::nullopt;
    }
  }
  if (!node->is_mapping()) return std::nullopt;
  for (std::size_t i = 0; i < node->size(); ++i) {
    if (load::is_merge_key(node->pairs()[i].key())) {
      found.mapping = node;
      found.index = i;
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> anchor_in_use(const Document& doc, const Node& removed, bool keep_own,
                                        const Path* at) {
  if (auto name = anchor_in_use(doc.root, removed, keep_own)) return name;
  if (at != nullptr) {
    // The text may hold anchors the tree does not (a merge value's, which left the tree when merged): the
    // removed lines as the text reads them, and the aliases and merges outside them.
    if (const auto text = text_with_merges(doc)) {
      if (const auto read = read_again(doc, *text, false)) {
        if (const Node* lines = node_in_reading(*read, *at)) {
          return anchor_in_use(*read, *lines, keep_own);
        }
      }
    }
  }
  const std::vector<std::string_view> anchors = anchors_inside(removed, keep_own);
  if (anchors.empty()) return std::nullopt;
  const std::vector<std::string> merged = merged_anchor_names(doc, at);
  for (const std::string_view a : anchors) {
    if (holds(merged, a)) return std::string(a);
  }
  return std::nullopt;
}

bool merge_names(const Document& doc, std::string_view name) { return holds(merged_anchor_names(doc), name); }

void follow_merges(Editor& ed) {
  Document& doc = ed.doc();
  if (!doc.splice) return;
  const auto text = text_with_merges(doc);
  if (!text) return;
  const auto fresh = read_again(doc, *text, true);
  if (!fresh) return;
  struct Frame {
    Node* mine;
    const Node* theirs;
    NodePosition at;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&doc.root, &*fresh, {}});
  bool copied_own = false;
  while (!stack.empty()) {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    Node& mine = *frame.mine;
    const Node& theirs = *frame.theirs;
    auto follow = [&](Node& child, const Node& read, std::size_t index) {
      if (!child.is_collection()) return;
      NodePosition at = frame.at;
      at.push_back(index);
      stack.push_back(Frame{&child, &read, std::move(at)});
    };
    if (mine.kind() != theirs.kind()) continue;
    if (mine.is_sequence()) {
      if (mine.size() != theirs.size()) continue;
      for (std::size_t i = 0; i < mine.size(); ++i) follow(mine.items()[i], theirs.items()[i], i);
      continue;
    }
    if (!mine.is_mapping()) continue;
    const Pairs& read = theirs.pairs();
    const MappingPlan plan = plan_mapping(mine.pairs(), read);
    if (!plan.changed) {
      for (std::size_t j = 0; j < read.size(); ++j) {
        if (!merged_in(read[j])) follow(mine.pairs()[*plan.kept[j]].value(), read[j].value(), *plan.kept[j]);
      }
      continue;
    }
    if (ed.recording()) ed.record(undo_restore(frame.at, mine.deep_copy()));
    Pairs& own = mine.pairs();
    Pairs rebuilt;
    rebuilt.reserve(read.size());
    for (std::size_t j = 0; j < read.size(); ++j) {
      if (const auto k = plan.kept[j]) {
        // `own` is replaced below, so its keys may be moved out.
        rebuilt.append_distinct(std::move(own[*k].key_in_place()), std::move(own[*k].value()));
        continue;
      }
      Node key = read[j].key().deep_copy();
      Node value = read[j].value().deep_copy();
      if (!merged_in(read[j])) {
        // Ranges into the text read here are no ranges into the base: the next edit reads the text again.
        drop_ranges(key);
        drop_ranges(value);
        copied_own = true;
      }
      rebuilt.append_distinct(std::move(key), std::move(value));
    }
    own = std::move(rebuilt);
    for (std::size_t j = 0; j < read.size(); ++j) {
      if (plan.kept[j] && !merged_in(read[j])) follow(own[j].value(), read[j].value(), j);
    }
  }
  if (copied_own) doc.splice->ranges_partial = true;
}

bool has_merge_entry(const Document& doc, const Path& path) {
  const auto text = text_with_merges(doc);
  return text && merge_entry(doc, *text, path, path.size()).has_value();
}

std::optional<std::optional<EditError>> set_merge_value(Editor& ed, const Chain& chain, const Path& path,
                                                        Node& value) {
  Document& doc = ed.doc();
  if (!doc.load_options.resolve_merges || !ed.splicing() || path.empty()) return std::nullopt;
  // The merge entry is found in the text as it stands: the base, once the edits so far are part of it.
  if (ed.state().reread_may_help() || ed.state().join().view() != ed.state().text()) ed.rebase();
  if (!ed.splicing() || ed.state().join().view() != ed.state().text()) return std::nullopt;
  const SharedText text = ed.state().base();
  if (text.view().find("<<") == std::string_view::npos) return std::nullopt;
  auto found = merge_entry(doc, text, path, path.size() - 1);
  if (!found) return std::nullopt;
  Node* node = found->mapping;
  const std::optional<std::size_t> merge_at = found->index;
  // Only mappings merge everywhere: a merge of anything else reads as an ordinary entry here and fails
  // elsewhere.
  bool mappings = value.is_mapping();
  if (value.is_sequence() && value.size() != 0) {
    mappings = std::all_of(value.items().begin(), value.items().end(), [](const Node& n) { return n.is_mapping(); });
  }
  if (!mappings) return failure(Kind::Detail, "merge-value-not-a-mapping:<<");
  if (inside_flow(chain, chain.size())) written_in_flow(value);
  // The mapping is written as the text holds it, with the merge entry the tree does not keep: that entry's lines
  // are found and written with the reading in the tree's place, which then comes back.
  Node& slot = *chain.back().node;
  Node tree_mapping = std::exchange(slot, std::move(*node));
  Chain entry_chain = chain;
  entry_chain.push_back(Link{&slot.pairs()[*merge_at].value(), &slot, *merge_at});
  const auto unit = find_unit(ed, entry_chain, entry_chain.size() - 1);
  slot.pairs()[*merge_at].value() = std::move(value);
  std::optional<EditError> error;
  splice_at(ed, entry_chain, unit, error);
  slot = std::move(tree_mapping);
  if (error) return error;
  // Without lines to write it in, the merge would go with the next whole rewrite: nothing is changed.
  if (!unit || !ed.splicing()) return failure(Kind::Detail, "merge-entry-not-placed:<<");
  ed.finish_edit();
  return std::optional<EditError>{};
}

namespace {

// The entry of `mapping` whose key loads as `key` does.
const PairEntry* entry_like(const Node& mapping, const Node& key) {
  const auto at = mapping.pairs().find_index_if(key, Pairs::key_hash(key), load::same_loaded_key);
  return at ? &mapping.pairs()[*at] : nullptr;
}

// The same, among the entries of the text's own (not its merge entry, whose key loads as the text "<<" too).
const PairEntry* own_entry_like(const Node& mapping, const Node& key) {
  const PairEntry* found = entry_like(mapping, key);
  if (found == nullptr || !load::is_merge_key(found->key())) return found;
  for (const PairEntry& e : mapping.pairs()) {
    if (!load::is_merge_key(e.key()) && load::same_loaded_key(e.key(), key)) return &e;
  }
  return nullptr;
}

// A tree node, the same node read from the text without merges resolved, and read with them.
struct Counterpart {
  Node* mine;
  const Node* plain;
  const Node* merged;
};

// The tree mapping's entries as the text writes them: its own, with the text's merge entry in place of the
// entries it brings in (copies that still equal what the merge gives). None when nothing needs to change.
std::optional<Pairs> with_merge_entry(const Node& mine, const Node& plain, const Node& merged) {
  std::optional<std::size_t> merge_at;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (load::is_merge_key(plain.pairs()[i].key())) merge_at = i;
  }
  if (!merge_at) return std::nullopt;
  // Already written with it (the mapping as the text reads, put in place to set the merge value), or with a key
  // "<<" of its own, which would load as a second one beside it.
  for (const PairEntry& e : mine.pairs()) {
    if (load::is_merge_key(e.key()) || (e.key().is_scalar() && e.key().value().view() == "<<")) {
      if (load::is_merge_key(e.key()) || own_entry_like(plain, e.key()) == nullptr) return std::nullopt;
    }
  }
  // The own key the merge entry followed in the text; it goes after the same entry here, or first.
  const Node* after = *merge_at > 0 ? &plain.pairs()[*merge_at - 1].key() : nullptr;
  Pairs rebuilt;
  rebuilt.reserve(mine.size() + 1);
  auto append_merge = [&] {
    Node key = plain.pairs()[*merge_at].key().deep_copy();
    Node value = plain.pairs()[*merge_at].value().deep_copy();
    drop_ranges(key);
    drop_ranges(value);
    rebuilt.append_distinct(std::move(key), std::move(value));
  };
  bool placed = false;
  if (after == nullptr) {
    append_merge();
    placed = true;
  }
  for (const PairEntry& e : mine.pairs()) {
    const PairEntry* given = entry_like(merged, e.key());
    // (Its look may differ: turned to flow style with the mapping, say.)
    const bool copy = given != nullptr && merged_in(*given) && own_entry_like(plain, e.key()) == nullptr &&
                      load::same_loaded_key(given->value(), e.value());
    if (copy) continue;
    rebuilt.append_distinct(e.key().deep_copy(), e.value().deep_copy());
    if (!placed && load::same_loaded_key(e.key(), *after)) {
      append_merge();
      placed = true;
    }
  }
  if (!placed) append_merge();
  return rebuilt;
}

}  // namespace

std::optional<std::string> merge_ahead_of_anchor(const Document& doc, const Node& mapping, const Path& path,
                                                 std::span<const std::size_t> order) {
  const auto text = text_with_merges(doc);
  if (!text) return std::nullopt;
  const auto read = read_again(doc, *text, false);
  if (!read) return std::nullopt;
  const Node* reading = node_in_reading(*read, path);
  if (reading == nullptr || !reading->is_mapping()) return std::nullopt;
  // The anchors each entry defines and the names its merges use, in the new order.
  struct Names {
    std::vector<std::string_view> anchors;
    std::vector<std::string_view> merges;
  };
  std::vector<Names> entries;
  for (const std::size_t i : order) {
    const PairEntry* e = entry_like(*reading, mapping.pairs()[i].key());
    if (e == nullptr) continue;  // a merged-in copy: its lines are the merge entry's
    Names names;
    std::vector<const Node*> stack{&e->value(), &e->key()};
    while (!stack.empty()) {
      const Node& n = *stack.back();
      stack.pop_back();
      if (n.is_alias()) continue;
      if (const std::string* a = n.anchor()) names.anchors.push_back(*a);
      if (n.is_sequence()) {
        for (const Node& item : n.items()) stack.push_back(&item);
      } else if (n.is_mapping()) {
        for (const PairEntry& p : n.pairs()) {
          if (load::is_merge_key(p.key())) add_merged_names(p.value(), names.merges);
          stack.push_back(&p.value());
          stack.push_back(&p.key());
        }
      }
    }
    entries.push_back(std::move(names));
  }
  auto defines = [](const Names& n, std::string_view name) {
    return std::find(n.anchors.begin(), n.anchors.end(), name) != n.anchors.end();
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (const std::string_view name : entries[i].merges) {
      if (defines(entries[i], name)) continue;
      bool before = false;
      for (std::size_t j = 0; j < i && !before; ++j) before = defines(entries[j], name);
      if (before) continue;
      for (std::size_t j = i + 1; j < entries.size(); ++j) {
        if (defines(entries[j], name)) return std::string(name);
      }
    }
  }
  return std::nullopt;
}

MergeEntriesBack::MergeEntriesBack(Editor& ed, const Chain& chain, std::size_t depth) {
  Document& doc = ed.doc();
  if (!doc.splice || !ed.splicing()) return;
  const auto text = text_with_merges(doc);
  if (!text) return;
  auto plain_root = read_again(doc, *text, false);
  auto merged_root = read_again(doc, *text, true);
  if (!plain_root || !merged_root) return;
  // The unit's place in both readings, along the chain (the edit changed nothing above the unit).
  const Node* plain = &*plain_root;
  const Node* merged = &*merged_root;
  for (std::size_t i = 1; i <= depth && plain != nullptr && merged != nullptr; ++i) {
    const Link& l = chain[i];
    if (l.parent->is_mapping()) {
      const Node& key = l.parent->pairs()[l.index].key();
      const PairEntry* p = plain->is_mapping() ? entry_like(*plain, key) : nullptr;
      const PairEntry* m = merged->is_mapping() ? entry_like(*merged, key) : nullptr;
      plain = p != nullptr ? &p->value() : nullptr;
      merged = m != nullptr ? &m->value() : nullptr;
    } else if (plain->is_sequence() && merged->is_sequence() && plain->size() == l.parent->size() &&
               merged->size() == l.parent->size()) {
      plain = &plain->items()[l.index];
      merged = &merged->items()[l.index];
    } else {
      plain = nullptr;
    }
  }
  if (plain == nullptr || merged == nullptr) return;
  // The mappings to change, outer ones before inner ones; changed innermost first, so that an outer mapping's
  // copies of its entries hold the inner merge entries.
  std::vector<Counterpart> found;
  std::vector<Counterpart> stack{Counterpart{chain[depth].node, plain, merged}};
  while (!stack.empty()) {
    const Counterpart c = stack.back();
    stack.pop_back();
    Node& mine = *c.mine;
    if (mine.kind() != c.plain->kind() || mine.kind() != c.merged->kind()) continue;
    if (mine.is_sequence()) {
      if (mine.size() != c.plain->size() || mine.size() != c.merged->size()) continue;
      for (std::size_t i = 0; i < mine.size(); ++i) {
        stack.push_back(Counterpart{&mine.items()[i], &c.plain->items()[i], &c.merged->items()[i]});
      }
      continue;
    }
    if (!mine.is_mapping()) continue;
    // The text's mapping still, its own entries changed or not, when it holds everything the merge brings in;
    // a mapping an edit put in its place has no merge of its own.
    // (A merge that brings nothing tells nothing: then only a mapping still read from the text.)
    bool brings = false;
    const bool merging = std::all_of(c.merged->pairs().begin(), c.merged->pairs().end(), [&](const PairEntry& g) {
      if (!merged_in(g)) return true;
      brings = true;
      const PairEntry* e = entry_like(mine, g.key());
      return e != nullptr && load::same_loaded_key(e->value(), g.value());
    }) && (brings || mine.source_range());
    if (merging && &mine != ed.merge_written_out()) found.push_back(c);
    for (PairEntry& e : mine.pairs()) {
      const PairEntry* p = own_entry_like(*c.plain, e.key());
      const PairEntry* m = entry_like(*c.merged, e.key());
      if (p != nullptr && m != nullptr) stack.push_back(Counterpart{&e.value(), &p->value(), &m->value()});
    }
  }
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    auto rebuilt = with_merge_entry(*it->mine, *it->plain, *it->merged);
    if (!rebuilt) continue;
    saved_.emplace_back(it->mine, std::exchange(it->mine->pairs(), std::move(*rebuilt)));
  }
}

MergeEntriesBack::~MergeEntriesBack() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) it->first->pairs() = std::move(it->second);
}

}  // namespace velmo::editing
