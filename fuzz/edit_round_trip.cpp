// Fuzz target for path and metadata edits: a document loaded from the input gets a few edits at paths picked from
// its own tree, and the text the edits leave (spliced, or written anew) must load back to a tree with the same
// data as the edited tree. Every input runs twice, in its own line ends and with every line feed made CR LF. A
// failed edit must leave the tree and the revision as they were, a successful edit that places a value must
// leave that value, as data, at the path it names, and every successful edit must leave the data of a model that
// makes the same change in the simplest way (a metadata edit: the data as it was).
// The script runs first inside a transaction that is rolled back (the document must come back exactly), then
// again for the round trip.
//
// Input layout: the YAML text, then the edit script. The last byte is the script's header (low two bits: one to
// four edits; bit 2: flush after every edit; bits 3-7: which document of a stream); before it, two bytes per
// edit (operation and value, then which path).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "editing/document.hpp"
#include "editing/path.hpp"
#include "editing/metadata_edits.hpp"
#include "editing/path_edits.hpp"
#include "editing/transaction.hpp"
#include "events/parser.hpp"
#include "emit/needs_quotes.hpp"
#include "load/load.hpp"
#include "schema/resolve_scalar.hpp"
#include "schema/schema_handle.hpp"
#include "schema/standard_tag.hpp"
#include "text/unicode.hpp"
#include "tree/shared_text.hpp"

namespace {

using velmo::Node;
using velmo::Path;
using velmo::Resolved;
using velmo::Segment;
using velmo::SharedText;

// ---- data equality: what a reader gets from the tree, whatever the styles and comments ----

Resolved meaning(const Node& node) {
  if (node.is_null()) return Resolved::null();
  if (node.style() == velmo::ScalarStyle::Plain) return velmo::resolve_core_scalar(node.value());
  return Resolved::string();
}

std::string full_tag(const velmo::Tag* tag) {
  if (tag == nullptr) return {};
  return (tag->handle == "!!" ? std::string("tag:yaml.org,2002:") : tag->handle) + tag->suffix;
}

bool same_data(const Node& a, const Node& b) {
  const bool a_scalar = a.is_scalar() || a.is_null();
  const bool b_scalar = b.is_scalar() || b.is_null();
  if (a_scalar != b_scalar || (!a_scalar && a.kind() != b.kind())) return false;
  if (full_tag(a.tag()) != full_tag(b.tag())) return false;
  if (a_scalar) {
    const Resolved x = meaning(a);
    const Resolved y = meaning(b);
    if (x.kind() != y.kind()) return false;
    switch (x.kind()) {
      case Resolved::Kind::Null: return true;
      case Resolved::Kind::Bool: return x.as_bool() == y.as_bool();
      case Resolved::Kind::Int: return x.as_int() == y.as_int();
      case Resolved::Kind::Float:
        return x.as_float() == y.as_float() || (std::isnan(x.as_float()) && std::isnan(y.as_float()));
      case Resolved::Kind::Str: return a.value().view() == b.value().view();
    }
    return false;
  }
  if (a.size() != b.size()) return false;
  if (a.is_sequence()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_data(a.items()[i], b.items()[i])) return false;
    }
    return true;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_data(a.pairs()[i].key(), b.pairs()[i].key())) return false;
    if (!same_data(a.pairs()[i].value(), b.pairs()[i].value())) return false;
  }
  return true;
}

// ---- the value an edit placed: what a reader of the tree gets, tags included ----

// A scalar's meaning as loading gives it: a standard tag decides the type (nothing when the text is not of that
// type, which no loader reads), the non-specific tag makes a string, other tags leave the built-in reading.
std::optional<Resolved> loaded_meaning(const Node& node) {
  const velmo::Tag* tag = node.tag();
  const velmo::StandardTag standard = tag == nullptr ? velmo::StandardTag::None
                                                     : velmo::classify_tag(tag->handle, tag->suffix);
  if (standard == velmo::StandardTag::NonSpecific) return Resolved::string();
  if (const auto kind = velmo::declared_kind(standard)) {
    return velmo::resolve_scalar_as(velmo::SchemaHandle::core(), *kind, node.is_null() ? "" : node.value().view());
  }
  return meaning(node);
}

// Whether the tree node holds the data of `wanted` (an untagged value as the script builds it): same kinds, same
// scalars, same entries in the same order. A tag that declares a scalar type on a collection holds no such data.
bool holds_value(const Node& node, const Node& wanted) {
  const bool node_scalar = node.is_scalar() || node.is_null();
  const bool wanted_scalar = wanted.is_scalar() || wanted.is_null();
  if (node_scalar != wanted_scalar) return false;
  if (node_scalar) {
    const std::optional<Resolved> x = loaded_meaning(node);
    const Resolved y = meaning(wanted);
    if (!x || x->kind() != y.kind()) return false;
    switch (y.kind()) {
      case Resolved::Kind::Null: return true;
      case Resolved::Kind::Bool: return x->as_bool() == y.as_bool();
      case Resolved::Kind::Int: return x->as_int() == y.as_int();
      case Resolved::Kind::Float:
        return x->as_float() == y.as_float() || (std::isnan(x->as_float()) && std::isnan(y.as_float()));
      case Resolved::Kind::Str: return node.value().view() == wanted.value().view();
    }
    return false;
  }
  if (node.kind() != wanted.kind() || node.size() != wanted.size()) return false;
  if (const velmo::Tag* tag = node.tag()) {
    if (velmo::declared_kind(velmo::classify_tag(tag->handle, tag->suffix))) return false;
  }
  if (node.is_sequence()) {
    for (std::size_t i = 0; i < node.size(); ++i) {
      if (!holds_value(node.items()[i], wanted.items()[i])) return false;
    }
    return true;
  }
  for (std::size_t i = 0; i < node.size(); ++i) {
    if (!holds_value(node.pairs()[i].key(), wanted.pairs()[i].key())) return false;
    if (!holds_value(node.pairs()[i].value(), wanted.pairs()[i].value())) return false;
  }
  return true;
}

// Whether two trees hold the same data as loading gives it: a tag counts only where it decides a scalar's type
// (and a scalar whose text its standard tag does not fit only equals another such of the same text).
bool same_loaded(const Node& a, const Node& b) {
  const bool a_scalar = a.is_scalar() || a.is_null();
  const bool b_scalar = b.is_scalar() || b.is_null();
  if (a_scalar != b_scalar || (!a_scalar && a.kind() != b.kind())) return false;
  if (a_scalar) {
    const std::optional<Resolved> x = loaded_meaning(a);
    const std::optional<Resolved> y = loaded_meaning(b);
    const std::string_view a_text = a.is_null() ? std::string_view() : a.value().view();
    const std::string_view b_text = b.is_null() ? std::string_view() : b.value().view();
    if (!x || !y) return !x && !y && a_text == b_text;
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case Resolved::Kind::Null: return true;
      case Resolved::Kind::Bool: return x->as_bool() == y->as_bool();
      case Resolved::Kind::Int: return x->as_int() == y->as_int();
      case Resolved::Kind::Float:
        return x->as_float() == y->as_float() || (std::isnan(x->as_float()) && std::isnan(y->as_float()));
      case Resolved::Kind::Str: return a_text == b_text;
    }
    return false;
  }
  if (a.size() != b.size()) return false;
  if (a.is_sequence()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_loaded(a.items()[i], b.items()[i])) return false;
    }
    return true;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_loaded(a.pairs()[i].key(), b.pairs()[i].key())) return false;
    if (!same_loaded(a.pairs()[i].value(), b.pairs()[i].value())) return false;
  }
  return true;
}

// Anchors, aliases and merge keys make one edit reach several places; those documents are left out. So are
// mappings that repeat a key text: which entry a path names then hangs on the order of the keys.
bool shares_nodes(const Node& node) {
  if (node.is_alias() || node.anchor() != nullptr) return true;
  if (node.is_sequence()) {
    for (const Node& item : node.items()) {
      if (shares_nodes(item)) return true;
    }
  } else if (node.is_mapping()) {
    std::vector<std::string_view> texts;
    for (const auto& entry : node.pairs()) {
      const Node& key = entry.key();
      if (key.is_scalar() || key.is_null()) texts.push_back(key.is_scalar() ? key.value().view() : "");
    }
    std::sort(texts.begin(), texts.end());
    if (std::adjacent_find(texts.begin(), texts.end()) != texts.end()) return true;
    for (const auto& entry : node.pairs()) {
      const Node& key = entry.key();
      if (key.is_scalar() && key.style() == velmo::ScalarStyle::Plain && key.value().view() == "<<") return true;
      if (shares_nodes(key) || shares_nodes(entry.value())) return true;
    }
  }
  return false;
}

// Whether a mapping of the text holds two null keys: the loader keeps repeated null keys, or merges those alike
// into one entry, and which it does hangs on where comments fall, which an edit may change.
bool repeats_null_keys(std::string_view text) {
  struct Level {
    bool mapping;
    bool expect_key;
    int null_keys;
  };
  std::vector<Level> levels;
  velmo::events::Parser parser(text);
  velmo::events::Event e;
  const auto is_null_text = [](std::string_view v) {
    return v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL";
  };
  while (parser.next(e)) {
    using T = velmo::events::EventType;
    const bool node = e.type == T::Scalar || e.type == T::Alias || e.type == T::MappingStart ||
                      e.type == T::SequenceStart;
    if (node && !levels.empty() && levels.back().mapping) {
      Level& l = levels.back();
      if (l.expect_key && e.type == T::Scalar && e.style == velmo::events::ScalarStyle::Plain &&
          is_null_text(e.value) && ++l.null_keys > 1) {
        return true;
      }
      l.expect_key = !l.expect_key;
    }
    if (e.type == T::MappingStart) levels.push_back({true, true, 0});
    if (e.type == T::SequenceStart) levels.push_back({false, false, 0});
    if ((e.type == T::MappingEnd || e.type == T::SequenceEnd) && !levels.empty()) levels.pop_back();
  }
  return false;
}

// ---- what the script picks from ----

const Node* node_at(const Node& root, const Path& path) {
  const auto found = velmo::resolve_path(root, path);
  const Node* const* node = std::get_if<const Node*>(&found);
  return node == nullptr ? nullptr : *node;
}

// Every node reachable through scalar keys and indexes, as its path (pre-order, the root first).
void collect_paths(const Node& node, Path& path, std::vector<Path>& out) {
  out.push_back(path);
  if (node.is_sequence()) {
    for (std::size_t i = 0; i < node.size(); ++i) {
      path.push_back(Segment::index(static_cast<std::int64_t>(i)));
      collect_paths(node.items()[i], path, out);
      path.pop_back();
    }
  } else if (node.is_mapping()) {
    for (const auto& entry : node.pairs()) {
      if (!entry.key().is_scalar()) continue;
      path.push_back(Segment::key(std::string(entry.key().value().view())));
      collect_paths(entry.value(), path, out);
      path.pop_back();
    }
  }
}

Node text_node(std::string_view text) {
  return Node::scalar(SharedText::copy_of(text),
                      velmo::needs_quotes(text) ? velmo::ScalarStyle::DoubleQuoted : velmo::ScalarStyle::Plain);
}

Node make_value(unsigned pick) {
  static constexpr std::string_view kTexts[] = {"v", "a: b", "", "line one\nline two\n", "# not a comment",
                                                " lead", "12", "true", "- dash", "x\ty", "[x]", "é ü"};
  constexpr unsigned kTextCount = sizeof kTexts / sizeof kTexts[0];
  if (pick < kTextCount) return text_node(kTexts[pick]);
  switch (pick - kTextCount) {
    case 0: return Node::null();
    case 1: {
      Node m = Node::mapping();
      m.pairs().insert(text_node("k1"), text_node("1"));
      m.pairs().insert(text_node("k2"), text_node("x"));
      return m;
    }
    case 2: {
      Node s = Node::sequence();
      s.items().push_back(text_node("1"));
      s.items().push_back(text_node("two words"));
      return s;
    }
    case 3: return Node::mapping();
    case 4: return Node::sequence();
    // An int, a float and a bool, as the Python conversion writes them: plain.
    case 5: return Node::scalar(SharedText::copy_of("7"));
    case 6: return Node::scalar(SharedText::copy_of("2.5"));
    case 7: return Node::scalar(SharedText::copy_of("true"));
    default: {
      Node inner = Node::mapping();
      inner.pairs().insert(text_node("b"), text_node("c"));
      Node s = Node::sequence();
      s.items().push_back(text_node("a"));
      s.items().push_back(std::move(inner));
      Node m = Node::mapping();
      m.pairs().insert(text_node("k"), std::move(s));
      return m;
    }
  }
}

constexpr unsigned kValueCount = 21;

std::string_view key_text(unsigned pick) {
  static constexpr std::string_view kKeys[] = {"renamed", "a: b", "#k", "two words", "- d", "?q", "nk", "1"};
  return kKeys[pick % (sizeof kKeys / sizeof kKeys[0])];
}

// ---- the model: the tree before the edit, changed as the edit says, compared as data ----

Node* model_at(Node& root, const Path& path) { return const_cast<Node*>(node_at(root, path)); }

std::optional<std::size_t> model_index(const Node& sequence, std::int64_t i) {
  const auto n = static_cast<std::int64_t>(sequence.size());
  const std::int64_t at = i < 0 ? n + i : i;
  if (at < 0 || at >= n) return std::nullopt;
  return static_cast<std::size_t>(at);
}

std::optional<std::size_t> model_entry(const Node& mapping, std::string_view key) {
  for (std::size_t i = 0; i < mapping.size(); ++i) {
    const Node& k = mapping.pairs()[i].key();
    if (k.is_scalar() && k.value().view() == key) return i;
  }
  return std::nullopt;
}

// The path with its negative indexes counted from the start, as far as the model has the nodes.
Path absolute_path(const Node& root, const Path& path) {
  Path out;
  const Node* node = &root;
  for (const Segment& seg : path) {
    if (!seg.is_key() && node != nullptr && node->is_sequence() && seg.index_value() < 0) {
      out.push_back(Segment::index(static_cast<std::int64_t>(node->size()) + seg.index_value()));
    } else {
      out.push_back(seg);
    }
    node = node != nullptr ? node_at(*node, Path{out.back()}) : nullptr;
  }
  return out;
}

bool same_step(const Segment& a, const Segment& b) {
  return a.is_key() == b.is_key() && (a.is_key() ? a.key_text() == b.key_text() : a.index_value() == b.index_value());
}

// A key the edits make from a path's text: that text as a string, however it is written.
Node string_key(std::string_view text) {
  return Node::scalar(SharedText::copy_of(text), velmo::ScalarStyle::DoubleQuoted);
}

// A set: the item or the entry's value replaced, or a new entry with a string key appended (a null root becoming
// a mapping first). False where the model has no such place.
bool model_set(Node& root, const Path& path, Node value) {
  if (path.empty()) {
    root = std::move(value);
    return true;
  }
  if (root.is_null() || (root.is_scalar() && root.value().empty() && root.style() == velmo::ScalarStyle::Plain &&
                         root.tag() == nullptr)) {
    if (path.size() == 1 && path[0].is_key()) root = Node::mapping();
  }
  Node* parent = model_at(root, Path(path.begin(), path.end() - 1));
  if (parent == nullptr) return false;
  const Segment& last = path.back();
  if (last.is_key() && parent->is_mapping()) {
    if (const auto i = model_entry(*parent, last.key_text())) {
      parent->pairs()[*i].value() = std::move(value);
    } else {
      parent->pairs().insert(string_key(last.key_text()), std::move(value));
    }
    return true;
  }
  if (last.is_key() || !parent->is_sequence()) return false;
  const auto i = model_index(*parent, last.index_value());
  if (!i) return false;
  parent->items()[*i] = std::move(value);
  return true;
}

bool model_delete(Node& root, const Path& path) {
  if (path.empty()) return false;
  Node* parent = model_at(root, Path(path.begin(), path.end() - 1));
  if (parent == nullptr) return false;
  const Segment& last = path.back();
  if (last.is_key() && parent->is_mapping()) {
    const auto i = model_entry(*parent, last.key_text());
    if (!i) return false;
    parent->pairs().erase(*i);
    return true;
  }
  if (last.is_key() || !parent->is_sequence()) return false;
  const auto i = model_index(*parent, last.index_value());
  if (!i) return false;
  parent->items().erase(*i);
  return true;
}

// A set that makes the missing mappings on its way: the first missing key gets a mapping per later key.
bool model_create(Node& root, const Path& path, Node value) {
  std::size_t m = 0;
  for (; m < path.size(); ++m) {
    if (node_at(root, Path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(m) + 1)) == nullptr) break;
  }
  if (m + 1 >= path.size()) return model_set(root, path, std::move(value));
  for (std::size_t j = path.size() - 1; j > m; --j) {
    if (!path[j].is_key()) return false;
    Node wrapped = Node::mapping();
    wrapped.pairs().insert(string_key(path[j].key_text()), std::move(value));
    value = std::move(wrapped);
  }
  return model_set(root, Path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(m) + 1), std::move(value));
}

bool model_rename(Node& root, const Path& path, std::string_view key) {
  if (path.empty() || !path.back().is_key()) return false;
  Node* parent = model_at(root, Path(path.begin(), path.end() - 1));
  if (parent == nullptr || !parent->is_mapping()) return false;
  const auto i = model_entry(*parent, path.back().key_text());
  if (!i) return false;
  parent->pairs().set_key(*i, string_key(key));
  return true;
}

// Entries in key-text order (byte-wise, stable; keys that are not scalars count as the empty text).
void model_sort(Node& root, const Path& path) {
  Node* target = model_at(root, path);
  if (target == nullptr || !target->is_mapping()) return;
  std::vector<std::pair<Node, Node>> entries;
  for (const auto& e : target->pairs()) entries.emplace_back(e.key().deep_copy(), e.value().deep_copy());
  const auto text = [](const Node& k) { return k.is_scalar() ? k.value().view() : std::string_view(); };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const auto& a, const auto& b) { return text(a.first) < text(b.first); });
  target->pairs().clear();
  for (auto& [k, v] : entries) target->pairs().insert(std::move(k), std::move(v));
}

// ---- failure report ----

[[noreturn]] void fail(const char* what, std::string_view original, std::string_view written) {
  std::fprintf(stderr, "edit round trip: %s\n--- original ---\n%.*s\n--- written ---\n%.*s\n--- end ---\n", what,
               static_cast<int>(original.size()), original.data(), static_cast<int>(written.size()),
               written.data());
  std::abort();
}

std::string with_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// Runs the edit script on the document, checking what each edit leaves.
void apply_script(velmo::editing::Document& doc, std::string_view text, std::string_view script,
                  std::uint8_t header) {
  const std::size_t edits = 1 + (header & 3);
  const bool flush_each = (header & 4) != 0;
  for (std::size_t e = 0; e < edits && 2 * e + 1 < script.size(); ++e) {
    const auto op = static_cast<std::uint8_t>(script[2 * e]);
    const auto where = static_cast<std::uint8_t>(script[2 * e + 1]);
    std::vector<Path> paths;
    Path walk;
    collect_paths(doc.root, walk, paths);
    const Path& path = paths[where % paths.size()];
    const Path& other = paths[(where / 7u + 1u) % paths.size()];
    const unsigned value = (op / 12u) % kValueCount;  // independent of the operation, which is op % 12

    const Node before = doc.root.deep_copy();
    const std::uint64_t revision = doc.revision;
    const Node wanted = make_value(value);
    // Where an edit that places the value must have put it.
    std::optional<Path> placed;
    std::optional<velmo::EditError> error;
    switch (op % 12) {
      case 0:
        error = velmo::editing::set_path(doc, path, wanted.deep_copy());
        placed = path;
        break;
      case 1: error = velmo::editing::delete_path(doc, path); break;
      case 2: {
        error = velmo::editing::append_path(doc, path, wanted.deep_copy());
        if (!error) {
          if (const Node* seq = node_at(doc.root, path)) {
            placed = path;
            placed->push_back(Segment::index(static_cast<std::int64_t>(seq->size()) - 1));
          }
        }
        break;
      }
      case 3: {
        const std::int64_t at = static_cast<std::int64_t>(op >> 6) - 1;
        std::int64_t length = 0;
        if (const Node* seq = node_at(doc.root, path)) length = static_cast<std::int64_t>(seq->size());
        error = velmo::editing::insert_path(doc, path, at, wanted.deep_copy());
        placed = path;
        placed->push_back(Segment::index(at < 0 ? length + at : at));
        break;
      }
      case 4: error = velmo::editing::rename_path(doc, path, key_text(op >> 3)); break;
      case 5: {
        Path longer = path;
        longer.push_back(Segment::key(std::string(key_text(op >> 3))));
        error = velmo::editing::set_path(doc, longer, wanted.deep_copy());
        placed = longer;
        break;
      }
      case 6: {
        Path longer = path;
        longer.push_back(Segment::key("new"));
        longer.push_back(Segment::key("inner"));
        error = velmo::editing::set_path(doc, longer, wanted.deep_copy(), true);
        placed = longer;
        break;
      }
      case 7: error = velmo::editing::move_path(doc, path, other); break;
      case 8: error = velmo::editing::sort_keys_path(doc, path); break;
      case 9: {
        static constexpr std::string_view kComments[] = {"note", "two\nlines", "x: 1", "", "- y\r\nz: 2"};
        const std::string_view comment = kComments[(op >> 3) % std::size(kComments)];
        error = velmo::editing::set_comment_path(doc, path, velmo::Comment{SharedText::copy_of(comment), (op & 0x40) != 0});
        break;
      }
      case 10: error = velmo::editing::set_flow_style_path(doc, path, (op & 0x40) != 0); break;
      default: {
        static constexpr velmo::ScalarStyle kStyles[] = {velmo::ScalarStyle::Plain, velmo::ScalarStyle::SingleQuoted,
                                                         velmo::ScalarStyle::DoubleQuoted, velmo::ScalarStyle::Literal,
                                                         velmo::ScalarStyle::Folded};
        // A style, or else a tag: standard ones that fit some values and not others, and some of no schema.
        static constexpr std::string_view kTags[] = {"!!str", "!!int", "!!seq", "!!null", "!!map", "!!float",
                                                     "!!bool", "!", "!t", "!!binary", "!<tag:yaml.org,2002:str>",
                                                     "!!set"};
        const unsigned pick = (op >> 3) % 8;
        if (pick < std::size(kStyles)) {
          error = velmo::editing::set_scalar_style_path(doc, path, kStyles[pick]);
        } else {
          error = velmo::editing::set_tag_text_path(doc, path, kTags[(pick - std::size(kStyles)) * 4 + (op >> 6)]);
        }
        break;
      }
    }
    if (error) {
      if (!(doc.root == before) || doc.revision != revision) fail("a failed edit changed the document", text, "");
      continue;
    }
    if (doc.revision != revision + 1 || !doc.dirty) fail("an edit did not count itself", text, "");
    if (placed) {
      const Node* node = node_at(doc.root, *placed);
      if (node == nullptr || !holds_value(*node, wanted)) fail("the tree does not hold the value set", text, "");
    }
    // A comment, a flow style, a scalar style or a tag changes how the data is written, never the data.
    if (op % 12 >= 9 && !same_loaded(before, doc.root)) fail("a metadata edit changed the data", text, "");
    // The whole tree against the model, the placed value taken from the tree (checked above, with what a set
    // carries over from the node it replaces).
    Node model = before.deep_copy();
    bool modelled = true;
    const auto actual = [&]() -> Node {
      const Node* node = placed ? node_at(doc.root, *placed) : nullptr;
      return node != nullptr ? node->deep_copy() : Node::null();
    };
    switch (op % 12) {
      case 0:
      case 5: modelled = model_set(model, *placed, actual()); break;
      case 1: modelled = model_delete(model, path); break;
      case 2:
      case 3: {
        Node* seq = placed ? model_at(model, Path(placed->begin(), placed->end() - 1)) : nullptr;
        const std::int64_t at = placed ? placed->back().index_value() : -1;
        modelled = seq != nullptr && seq->is_sequence() && at >= 0 && static_cast<std::size_t>(at) <= seq->size();
        if (modelled) seq->items().insert(static_cast<std::size_t>(at), actual());
        break;
      }
      case 4: modelled = model_rename(model, path, key_text(op >> 3)); break;
      case 6: {
        const Node* inner = node_at(doc.root, *placed);
        modelled = inner != nullptr && model_create(model, *placed, inner->deep_copy());
        break;
      }
      case 7: {
        // Onto itself nothing moves; onto a node holding it, the set takes the source away with the rest.
        const Path src = absolute_path(model, path);
        const Path dst = absolute_path(model, other);
        const bool onto_holder = dst.size() <= src.size() && std::equal(dst.begin(), dst.end(), src.begin(), same_step);
        if (onto_holder && dst.size() == src.size()) break;
        const Node* source = node_at(model, path);
        modelled = source != nullptr && model_set(model, other, source->deep_copy()) &&
                   (onto_holder || model_delete(model, src));
        break;
      }
      case 8: model_sort(model, path); break;
      default: break;
    }
    if (modelled && !same_loaded(model, doc.root)) {
      static constexpr const char* kWhat[] = {"set", "delete", "append", "insert", "rename", "set below",
                                              "set, making mappings", "move", "sort", "", "", ""};
      std::fprintf(stderr, "edit round trip: after a %s\n", kWhat[op % 12]);
      fail("the tree does not hold the data the edit makes", text, "");
    }
    if (flush_each && velmo::editing::flush(doc)) fail("a flush failed", text, "");
  }
}

void run(std::string_view text, std::string_view script, std::uint8_t header) {
  velmo::load::LoadOptions load;
  load.max_depth = 64;
  const SharedText source = SharedText::copy_of(text);
  auto loaded = velmo::load::load_all(source, load);
  auto* roots = std::get_if<std::vector<Node>>(&loaded);
  if (roots == nullptr || roots->empty()) return;
  for (const Node& root : *roots) {
    if (shares_nodes(root)) return;
  }
  if (repeats_null_keys(text)) return;
  const std::size_t index = (header >> 3) % roots->size();
  velmo::editing::Document doc((*roots)[index].deep_copy(), source);
  doc.load_options = load;
  doc.stream_index = index;
  doc.stream_has_many = roots->size() > 1;

  // First inside a transaction that is rolled back: the document must come back exactly (tree, text, revision),
  // and the same edits made again afterwards must splice as they would have.
  const Node original = doc.root.deep_copy();
  velmo::editing::begin_transaction(doc);
  apply_script(doc, text, script, header);
  velmo::editing::end_transaction(doc, false);
  if (!(doc.root == original) || doc.revision != 0 || doc.dirty) fail("a rollback left the tree changed", text, "");
  if (velmo::editing::flush(doc) || !doc.source || doc.source->view() != text) {
    fail("a rollback left the text changed", text, doc.source ? doc.source->view() : std::string_view());
  }
  apply_script(doc, text, script, header);
  if (velmo::editing::flush(doc)) fail("the last flush failed", text, "");
  if (!doc.source) fail("a flushed document has no source", text, "");
  const std::string_view written = doc.source->view();

  velmo::load::LoadOptions reload = load;
  reload.max_depth = 128;  // edits add a few levels
  reload.allow_duplicate_keys = true;  // keys equal in data but not in text (1 and 0x1) are the tree's own
  auto again = velmo::load::load_all(written, reload);
  auto* back = std::get_if<std::vector<Node>>(&again);
  if (back == nullptr) fail("the written text does not load", text, written);
  // A null document may be written as no text at all.
  const bool null_root =
      (doc.root.is_null() || doc.root.is_scalar()) && meaning(doc.root).kind() == Resolved::Kind::Null;
  if (back->empty() && null_root && !doc.stream_has_many) return;
  // A document written anew stands alone; a spliced one keeps its place among the others.
  const bool whole_stream = back->size() == roots->size();
  if (!whole_stream && back->size() != 1) fail("the written text has another number of documents", text, written);
  const Node& mine = whole_stream ? (*back)[index] : back->front();
  if (!same_data(doc.root, mine)) fail("the written text loads to other data than the edited tree", text, written);
  if (whole_stream) {
    for (std::size_t i = 0; i < roots->size(); ++i) {
      if (i != index && !same_data((*roots)[i], (*back)[i])) {
        fail("another document of the stream changed", text, written);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t header = data[size - 1];
  const std::size_t script_size = std::min<std::size_t>(2 * (1 + (header & 3)), size - 1);
  const std::string_view all(reinterpret_cast<const char*>(data), size - 1);
  const std::string_view text = all.substr(0, all.size() - script_size);
  const std::string_view script = all.substr(all.size() - script_size);
  // Text reaches the loader as valid UTF-8 (from str, or decoded bytes).
  if (!velmo::text::is_valid_utf8(text)) return 0;
  run(text, script, header);
  run(with_crlf(text), script, header);
  return 0;
}
