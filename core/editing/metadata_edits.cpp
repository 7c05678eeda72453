#include "editing/metadata_edits.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "editing/editor.hpp"
#include "editing/merge_keys.hpp"
#include "editing/scalar_meaning.hpp"
#include "emit/needs_quotes.hpp"
#include "load/load.hpp"
#include "schema/standard_tag.hpp"
#include "serializer/scalar_writers.hpp"
#include "serializer/serializer.hpp"
#include "text/unicode.hpp"

namespace velmo::editing {

namespace {

using Kind = EditError::Kind;

bool is_flow_indicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

// Printable text without white space of any kind (line breaks included).
bool printable_without_spaces(std::string_view text) {
  if (!text::is_valid_utf8(text) || !holds_only_printable(text, false)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t' || text::white_space_length_at(text, i) != 0) return false;
  }
  return true;
}

// The tag a reader resolves: the secondary handle stands for its prefix; a primary handle is kept, and so is a
// full prefix, which the serializer writes verbatim.
std::string full_tag(const Tag& tag) {
  if (tag.handle == "!!") return "tag:yaml.org,2002:" + tag.suffix;
  return tag.handle + tag.suffix;
}

// What a metadata edit may change on its target, kept to put back when the new lines cannot be written.
struct Look {
  explicit Look(const Node& node)
      : comment(node.comment() ? std::optional<Comment>(*node.comment()) : std::nullopt),
        anchor(node.anchor() ? std::optional<std::string>(*node.anchor()) : std::nullopt),
        tag(node.tag() ? std::optional<Tag>(*node.tag()) : std::nullopt),
        style(node.style()),
        chomping(node.chomping()),
        flow(node.flow_style()) {}
  void restore(Node& node) && {
    node.meta()->set_comment(std::move(comment));
    node.meta()->set_anchor(std::move(anchor));
    node.meta()->set_tag(std::move(tag));
    node.set_style(style);
    node.set_chomping(chomping);
    node.set_flow_style(flow);
  }
  std::optional<Comment> comment;
  std::optional<std::string> anchor;
  std::optional<Tag> tag;
  ScalarStyle style;
  Chomping chomping;
  bool flow;
};

// The node each alias of the tree names, in document order (null where none does), with the anchor of `target`
// taken to be `name`: as the text is read, an alias names the latest node before it carrying its anchor.
std::vector<const Node*> alias_bindings(const Node& root, const Node& target, const std::string* name) {
  std::unordered_map<std::string_view, const Node*> latest;
  std::vector<const Node*> bound;
  std::vector<const Node*> stack{&root};
  while (!stack.empty()) {
    const Node& n = *stack.back();
    stack.pop_back();
    if (n.is_alias()) {
      const auto it = latest.find(n.alias_name());
      bound.push_back(it == latest.end() ? nullptr : it->second);
      continue;
    }
    if (const std::string* anchor = &n == &target ? name : n.anchor()) latest[*anchor] = &n;
    for (std::size_t i = n.child_slots(); i-- > 0;) stack.push_back(&n.child_slot(i));
  }
  return bound;
}

// Why `target` cannot carry the anchor `name` (none: no anchor) instead of its own, or none: an alias or a merge
// of the document would name another node (or none) than it does, and the data would change.
std::optional<EditError> refuse_anchor(const Document& doc, const Node& target, const std::string* name) {
  const std::string* old = target.anchor();
  if (old == name || (old != nullptr && name != nullptr && *old == *name)) return std::nullopt;
  const std::vector<const Node*> before = alias_bindings(doc.root, target, old);
  const std::vector<const Node*> after = alias_bindings(doc.root, target, name);
  std::vector<const Node*> stack{&doc.root};
  std::size_t at = 0;
  while (!stack.empty()) {
    const Node& n = *stack.back();
    stack.pop_back();
    if (n.is_alias()) {
      if (before[at] != after[at]) return failure(Kind::Detail, "anchor-in-use:" + std::string(n.alias_name()));
      ++at;
      continue;
    }
    for (std::size_t i = n.child_slots(); i-- > 0;) stack.push_back(&n.child_slot(i));
  }
  // The merges of the text are not in the tree: a name they use is neither given up nor taken from another node.
  if (old != nullptr && merge_names(doc, *old)) return failure(Kind::Detail, "anchor-in-use:" + *old);
  if (name != nullptr && merge_names(doc, *name)) return failure(Kind::Detail, "anchor-in-use:" + *name);
  return std::nullopt;
}

// What a change of one node is given: the node, the key of the entry holding it (null for an item or the root),
// and the edit with the chain to the node.
struct Target {
  Node& node;
  Node* key;
  Editor& ed;
  const Chain& chain;
  // Set by a change of the comment, whose lines may stand outside the entry's or item's own (see splice_comment).
  bool& comment_edit;
};

// The lines of a non-standalone comment that the serializer writes after those of its node: all of them after
// a block collection. Elsewhere the lines after the first (which ends the node's last line) stand right below
// it, in its column, and are counted among the node's own lines.
std::size_t comment_lines_after(const Node& node, const std::optional<Comment>& comment) {
  const bool block_collection = node.is_collection() && !node.flow_style() && node.size() != 0;
  if (!comment || comment->standalone || !block_collection) return 0;
  std::string lines;
  append_comment_lines(lines, 0, comment->text);
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
}

// Writes the entry, item or root at chain position `depth` anew after a change of its comment from `old`,
// with the comment lines around it that belong to the comment:
// - A standalone comment of an item or of the root is read from the lines directly above it, so the new one is
//   written there, and the old one goes. Where the lines above cannot be written so (the item shares its line
//   with a dash, the root with a document marker), the whole text is written anew.
// - The lines of an old non-standalone comment that were written after the node's own lines go with it.
void splice_comment(Editor& ed, const Chain& chain, std::size_t depth, const std::optional<Unit>& unit,
                    const std::optional<Comment>& old, std::optional<EditError>& error) {
  if (!unit || !ed.splicing()) return;
  if (inside_flow(chain, depth)) {
    // Written with the flow collection holding the node, on its own lines.
    splice_at(ed, chain, unit, error);
    return;
  }
  const Node& node = *chain[depth].node;
  const Comment* comment = node.comment();
  const bool item_or_root = depth == 0 || chain[depth].parent->is_sequence();
  const bool above = item_or_root && ((old && old->standalone) || (comment != nullptr && comment->standalone));
  const std::size_t below = comment_lines_after(node, old);
  if (!above && (below == 0 || unit->depth != depth)) {
    splice_at(ed, chain, unit, error);
    return;
  }
  const Place& place = unit->place;
  const std::string_view base = ed.state().text();
  std::string_view prefix = base.substr(place.lines.start, place.prefix);
  // A byte-order mark stays first in the text, ahead of the comment lines.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const bool bom = place.lines.start == 0 && prefix.starts_with(kBom);
  if (bom) prefix.remove_prefix(kBom.size());
  if (above && (unit->depth != depth || place.after_indicator || prefix.size() != place.column ||
                prefix.find_first_not_of(' ') != std::string_view::npos)) {
    ed.give_up();
    return;
  }
  auto rendered = ed.render_unit(chain, depth, place, above || ed.leading_comment_above(chain, depth, place));
  if (auto* e = std::get_if<EditError>(&rendered)) {
    error = *e;
    return;
  }
  std::string text;
  // Read again: rendering takes the comment aside and puts it back.
  if (const Comment* now = node.comment(); above && now != nullptr && now->standalone) {
    append_comment_lines(text, place.column, now->text);
    if (ed.regions().crlf()) {
      std::string lines;
      for (const char c : text) {
        if (c == '\n') lines += '\r';
        lines += c;
      }
      text = std::move(lines);
    }
  }
  const std::string& lines = std::get<std::string>(rendered);
  text.append(lines, bom ? kBom.size() : 0);
  std::size_t start = place.lines.start;
  if (above && old && old->standalone) {
    start = ed.regions().extend_over_comment_lines(start);
    // Lines an earlier edit put in between are not this node's comment.
    if (start < place.lines.start && ed.state().holds_edit({start, place.lines.start + 1})) start = place.lines.start;
  }
  if (bom && start == 0) text.insert(0, kBom);
  std::size_t end = place.lines.end;
  const LineIndex& index = ed.state().lines();
  for (std::size_t i = 0; i < below && end < base.size(); ++i) {
    const std::size_t next = index.next_line_start(end);
    const std::string_view line = base.substr(end, next - end);
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos || line[first] != '#' || ed.state().holds_edit({end, next})) break;
    end = next;
  }
  ed.add(Splice{Splice::Kind::Replace, std::move(text), {start, end}, place.node, true, depth == 0});
}

using NoRefusal = std::optional<EditError>;

// How a value of this kind is named in a refusal.
std::string_view kind_name(Resolved::Kind kind) {
  switch (kind) {
    case Resolved::Kind::Null: return "null";
    case Resolved::Kind::Bool: return "a boolean";
    case Resolved::Kind::Int: return "an int";
    case Resolved::Kind::Float: return "a float";
    case Resolved::Kind::Str: return "a string";
  }
  return "a string";
}

// A scalar's text as a refusal shows it: quoted, on one line, its first 40 bytes (cut between characters).
std::string shown_text(const Node& node) {
  const std::string_view text = node.value().view();
  std::size_t cut = std::min<std::size_t>(text.size(), 40);
  while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string shown;
  append_debug_quoted(shown, text.substr(0, cut));
  if (cut < text.size()) shown += "...";
  return shown;
}

// Why `changed`, the target with a new tag or style, would load as another value than `target` does, or none.
// `prefix` starts the detail ("tag-mismatch:", "style-changes-value:").
NoRefusal refuse_value_change(const Node& target, const Node& changed, const SchemaHandle& schema,
                              std::string_view prefix) {
  const std::optional<Resolved> before = scalar_meaning(target, schema);
  const std::optional<Resolved> after = scalar_meaning(changed, schema);
  if (!before || (after && same_meaning(*before, *after))) return std::nullopt;
  std::string why = std::string(prefix) + shown_text(target);
  if (!after) {
    const Tag& tag = *changed.tag();  // only a standard tag's type can be missing
    why += " is not " + std::string(kind_name(*declared_kind(classify_tag(tag.handle, tag.suffix))));
  } else if (before->kind() == after->kind()) {
    why += " would read as another value";
  } else {
    why += " would read as " + std::string(kind_name(after->kind())) + " instead of " +
           std::string(kind_name(before->kind()));
  }
  return failure(Kind::Detail, std::move(why));
}

// The kind of node a standard collection tag names (!!map and !!set a mapping; !!seq, !!omap and !!pairs a
// sequence), or none.
std::optional<NodeKind> collection_kind(const Tag& tag) {
  constexpr std::string_view kYamlOrg = "tag:yaml.org,2002:";
  std::string_view name;
  if (tag.handle == "!!" || tag.handle == kYamlOrg) {
    name = tag.suffix;
  } else if (tag.handle.empty() && std::string_view(tag.suffix).starts_with(kYamlOrg)) {
    name = std::string_view(tag.suffix).substr(kYamlOrg.size());
  } else {
    return std::nullopt;
  }
  if (name == "map" || name == "set") return NodeKind::Mapping;
  if (name == "seq" || name == "omap" || name == "pairs") return NodeKind::Sequence;
  return std::nullopt;
}

std::string_view kind_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::Mapping: return "a mapping";
    case NodeKind::Sequence: return "a sequence";
    case NodeKind::Null: return "null";
    default: return "a scalar";
  }
}

// Why the node `target` cannot take the tag `tag` (none: no tag) without loading as another value, or none.
NoRefusal refuse_tag(const Node& target, const std::optional<Tag>& tag, const SchemaHandle& schema) {
  // A collection tag on another kind of node is read by some loaders as an empty collection or not at all.
  if (const auto kind = tag ? collection_kind(*tag) : std::nullopt; kind && *kind != target.kind()) {
    std::string why = "tag-mismatch:";
    why += target.is_scalar() ? shown_text(target) : std::string(kind_name(target.kind()));
    return failure(Kind::Detail, why + " cannot be " + std::string(kind_name(*kind)));
  }
  if (target.is_collection()) {
    if (!tag) return std::nullopt;
    const StandardTag standard = classify_tag(tag->handle, tag->suffix);
    if (!declared_kind(standard)) return std::nullopt;
    return failure(Kind::Detail, "tag-mismatch:" + std::string(target.is_mapping() ? "a mapping" : "a sequence") +
                                     " cannot be " + std::string(kind_name(*declared_kind(standard))));
  }
  Node changed(target);
  changed.meta()->set_tag(tag);
  return refuse_value_change(target, changed, schema, "tag-mismatch:");
}

// The common course of a metadata edit: find the target as the path names it (root, item or entry value), ask
// `refuse` whether the edit may go on (before anything changes, the text's state included), change the target
// with `change`, and write the lines of the entry or item holding it anew.
template <class Change, class Refuse>
EditResult edit_target(Document& doc, const Path& path, Change&& change, Refuse&& refuse) {
  Editor ed(doc);
  Chain chain;
  if (path.empty()) {
    chain.push_back(Link{&doc.root, nullptr, 0});
  } else {
    auto walked = ed.chain_to(path, path.size() - 1);
    if (auto* e = std::get_if<EditError>(&walked)) return *e;
    chain = std::move(std::get<Chain>(walked));
    Node& parent = *chain.back().node;
    if (parent.is_alias()) return failure(Kind::CannotEditAlias);
    const Segment& last = path.back();
    if (parent.is_sequence() && !last.is_key()) {
      if (!in_range(last.index_value(), parent.size())) return failure(Kind::IndexOutOfRange);
      const std::size_t at = item_position(last.index_value(), parent.size());
      chain.push_back(Link{&parent.items()[at], &parent, at});
    } else if (parent.is_mapping() && last.is_key()) {
      const auto at = key_position(parent, last.key_text(), ed.unique_texts());
      if (!at) return failure(Kind::MissingTarget);
      chain.push_back(Link{&parent.pairs()[*at].value(), &parent, *at});
    } else {
      return failure(Kind::MissingTarget);
    }
  }
  Node& target = *chain.back().node;
  if (target.is_alias()) return failure(Kind::CannotEditAlias);
  if (auto refused = refuse(std::as_const(target))) return refused;
  const std::size_t depth = chain.size() - 1;
  const auto unit = find_unit(ed, chain, depth);
  // The key of an entry may hold the comment shown for its value; a comment edit changes it too.
  const Link& link = chain.back();
  Node* key = link.parent != nullptr && link.parent->is_mapping() ? &link.parent->pairs()[link.index].key_in_place()
                                                                   : nullptr;
  ed.keep_for_undo(chain, depth);
  Look before(target);
  std::optional<Comment> key_comment;
  if (key != nullptr && key->comment() != nullptr) key_comment = *key->comment();
  bool comment_edit = false;
  change(Target{target, key, ed, chain, comment_edit});
  std::optional<EditError> error;
  if (comment_edit) {
    splice_comment(ed, chain, depth, unit, before.comment, error);
  } else {
    splice_at(ed, chain, unit, error);
  }
  if (error) {
    std::move(before).restore(target);
    if (key != nullptr && key->meta() != nullptr) key->meta()->set_comment(std::move(key_comment));
    return error;
  }
  ed.finish_edit();
  return std::nullopt;
}

template <class Change>
EditResult edit_target(Document& doc, const Path& path, Change&& change) {
  return edit_target(doc, path, std::forward<Change>(change), [](const Node&) -> NoRefusal { return std::nullopt; });
}

}  // namespace

Tag tag_from_text(std::string_view text) {
  if (text.starts_with("!!")) return Tag{"!!", std::string(text.substr(2))};
  if (text.size() >= 3 && text.starts_with("!<") && text.ends_with(">")) {
    return Tag{"", std::string(text.substr(2, text.size() - 3))};
  }
  if (text.starts_with("!")) return Tag{"!", std::string(text.substr(1))};
  return Tag{"!", std::string(text)};
}

std::optional<EditError> check_comment_text(std::string_view text) {
  // Line breaks of any kind are written as the ends of comment lines; everything else must be printable.
  std::string rest(text);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\n' || rest[i] == '\r') rest[i] = ' ';
    if (rest.compare(i, 2, "\xC2\x85") == 0) rest.replace(i, 2, "  ");
    if (rest.compare(i, 3, "\xE2\x80\xA8") == 0 || rest.compare(i, 3, "\xE2\x80\xA9") == 0) {
      rest.replace(i, 3, "   ");
    }
  }
  if (text::is_valid_utf8(rest) && holds_only_printable(rest, false)) return std::nullopt;
  return failure(Kind::Detail, "invalid-comment:" + std::string(text));
}

std::optional<EditError> check_anchor_name(std::string_view name) {
  bool ok = !name.empty() && printable_without_spaces(name);
  for (const char c : name) ok = ok && !is_flow_indicator(c);
  if (ok) return std::nullopt;
  return failure(Kind::Detail, "invalid-anchor:" + std::string(name));
}

std::optional<EditError> check_tag(const Tag& tag, std::string_view shown) {
  const auto refuse = [&] { return failure(Kind::Detail, "invalid-tag:" + std::string(shown)); };
  // A handle that is a full prefix (from a %TAG directive) is written in the verbatim form too.
  const bool verbatim = tag.handle.empty() || tag.handle.front() != '!';
  for (const std::string_view part : {std::string_view(tag.handle), std::string_view(tag.suffix)}) {
    if (!printable_without_spaces(part)) return refuse();
    // A verbatim tag is a URI, which may hold ',', '[' and ']'; a shorthand ends at any flow indicator.
    for (const char c : part) {
      if (c == '{' || c == '}' || (!verbatim && is_flow_indicator(c))) return refuse();
    }
  }
  // Whatever else it holds, the tag must read back as itself where the serializer writes it.
  Node probe = Node::scalar(SharedText::copy_of("x"));
  probe.meta()->set_tag(tag);
  auto written = serialize(probe);
  if (std::holds_alternative<SerializeError>(written)) return refuse();
  auto read = load::load_one(std::get<std::string>(written), load::LoadOptions{});
  const Node* back = std::get_if<Node>(&read);
  if (back == nullptr || back->tag() == nullptr || full_tag(*back->tag()) != full_tag(tag)) return refuse();
  return std::nullopt;
}

const Comment* comment_at(const Node& root, const Path& path, const Node& target) {
  if (const Comment* own = target.comment()) return own;
  if (path.empty() || !path.back().is_key() || target.is_alias()) return nullptr;
  Path parent_path(path.begin(), path.end() - 1);
  const auto parent = resolve_path(root, parent_path);
  if (!std::holds_alternative<const Node*>(parent)) return nullptr;
  const PairEntry* entry = find_key_by_text(*std::get<const Node*>(parent), path.back().key_text());
  return entry != nullptr ? entry->key().comment() : nullptr;
}

EditResult set_comment_path(Document& doc, const Path& path, std::optional<Comment> comment) {
  if (comment) {
    if (auto e = check_comment_text(comment->text.view())) return e;
  }
  return edit_target(doc, path, [&](Target t) {
    t.comment_edit = true;
    t.node.meta()->set_comment(std::move(comment));
    // A comment after the key stands on the entry's lines and goes with the old comment; one on a line above
    // the entry stays there, outside the lines written anew.
    if (t.key != nullptr && t.key->comment() != nullptr && !t.key->comment()->standalone) {
      t.ed.keep_key_for_undo(t.chain, t.chain.size() - 1);
      t.key->meta()->set_comment(std::nullopt);
    }
  });
}

EditResult set_anchor_path(Document& doc, const Path& path, std::optional<std::string> name) {
  if (name) {
    if (auto e = check_anchor_name(*name)) return e;
  }
  return edit_target(
      doc, path, [&](Target t) { t.node.meta()->set_anchor(std::move(name)); },
      [&](const Node& target) { return refuse_anchor(doc, target, name ? &*name : nullptr); });
}

EditResult set_tag_path(Document& doc, const Path& path, std::optional<Tag> tag) {
  if (tag) {
    if (auto e = check_tag(*tag, tag_text(*tag))) return e;
  }
  return edit_target(
      doc, path, [&](Target t) { t.node.meta()->set_tag(std::move(tag)); },
      [&](const Node& target) { return refuse_tag(target, tag, doc.schema); });
}

EditResult set_tag_text_path(Document& doc, const Path& path, std::string_view text) {
  Tag tag = tag_from_text(text);
  if (auto e = check_tag(tag, text)) return e;
  return edit_target(
      doc, path, [&](Target t) { t.node.meta()->set_tag(std::move(tag)); },
      [&](const Node& target) { return refuse_tag(target, tag, doc.schema); });
}

EditResult set_scalar_style_path(Document& doc, const Path& path, ScalarStyle style) {
  return edit_target(
      doc, path, [&](Target t) { if (t.node.is_scalar()) t.node.set_style(style); },
      [&](const Node& target) -> NoRefusal {
        if (!target.is_scalar()) return std::nullopt;
        Node changed(target);
        changed.set_style(style);
        if (auto refused = refuse_value_change(target, changed, doc.schema, "style-changes-value:")) return refused;
        // A text that YAML 1.1 readers take for another value ("yes", "=", "<<") or that plain text cannot carry
        // stays quoted.
        if (style == ScalarStyle::Plain && target.style() != ScalarStyle::Plain &&
            needs_quotes(target.value().view(), doc.schema)) {
          return failure(Kind::Detail, "style-changes-value:" + shown_text(target) + " cannot be written plain");
        }
        return NoRefusal{};
      });
}

EditResult set_chomping_path(Document& doc, const Path& path, Chomping chomping) {
  return edit_target(doc, path, [&](Target t) {
    if (t.node.is_scalar()) t.node.set_chomping(chomping);
  });
}

EditResult set_flow_style_path(Document& doc, const Path& path, bool flow) {
  return edit_target(doc, path, [&](Target t) {
    // Inside a flow collection everything is written in flow style, and the tree says what the text holds.
    if (!t.node.is_collection() || inside_flow(t.chain, t.chain.size() - 1)) return;
    t.node.set_flow_style(flow);
    if (flow) written_in_flow(t.node);
  });
}

}  // namespace velmo::editing
