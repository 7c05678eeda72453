#include "convert/tree_to_python.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding/callback_guard.hpp"
#include "convert/key_cache.hpp"
#include "convert/py_text.hpp"
#include "convert/scalar_to_python.hpp"
#include "errors.hpp"
#include "errors/load_error.hpp"
#include "load/key_identity.hpp"
#include "registries/type_registry.hpp"

namespace velmo::py {
namespace {

std::uint64_t count_nodes(const Node& root) {
  std::uint64_t count = 0;
  std::vector<const Node*> stack{&root};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    ++count;
    if (n->is_sequence()) {
      for (const Node& item : n->items()) stack.push_back(&item);
    } else if (n->is_mapping()) {
      for (const PairEntry& e : n->pairs()) {
        stack.push_back(&e.key());
        stack.push_back(&e.value());
      }
    }
  }
  return count;
}

// Nodes copied by merges (and nodes made from Python values) have no place in the text; an alias always has.
bool from_source(const Node& n) noexcept { return n.is_alias() || n.source_range().has_value(); }

// The same place as the error's attributes carry it.
std::optional<ErrorPlace> place_of(std::string_view source, std::optional<std::size_t> offset) {
  if (!offset || source.empty() || *offset > source.size()) return std::nullopt;
  return place_at(source, *offset);
}

// `error` placed at byte `offset` of `source`; its message ends with that line and column, when there is a source
// to count in.
Error placed(Error error, std::string_view source, std::optional<std::size_t> offset) {
  const std::optional<ErrorPlace> place = place_of(source, offset);
  if (place) error.append_position(place->line, place->column);
  error.at(place);
  return error;
}

// Where `n` starts in the text, when it has a place there.
std::optional<std::size_t> start_of(const Node& n) {
  if (const auto range = n.source_range()) return range->start;
  return std::nullopt;
}

bool is_name_end(std::string_view source, std::size_t i) noexcept {
  if (i >= source.size()) return true;
  switch (source[i]) {
    case ' ': case '\t': case '\r': case '\n': case ',': case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

// Where the alias `*name` stands before `limit` in `source`.
std::optional<std::size_t> find_alias_before(std::string_view source, std::string_view name, std::size_t limit) {
  const std::string written = "*" + std::string(name);
  limit = std::min(limit, source.size());
  for (std::size_t end = limit; end >= written.size();) {
    const std::size_t at = source.rfind(written, end - written.size());
    if (at == std::string_view::npos) break;
    if (is_name_end(source, at + written.size())) return at;
    if (at == 0) break;
    end = at + written.size() - 1;
  }
  return std::nullopt;
}

// A text shown inside a message, cut short (at a character boundary) when long.
std::string shown_text(std::string_view text) {
  constexpr std::size_t kMaxShown = 40;
  if (text.size() <= kMaxShown) return std::string(text);
  std::size_t cut = kMaxShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

class Converter {
 public:
  Converter(const Node& node, const SchemaHandle& schema, const ConvertOptions& options)
      : node_(node), options_(options), schema_(schema), custom_types_(custom_types_registered()) {}

  PyObject* run() {
    PyObject* result = open(node_, 1);
    if (result == nullptr) return nullptr;
    if (!fill(0)) return fail(result);
    return result;
  }

  // Fills the collections open above `base` on the stack; false with the exception set on failure (the
  // containers stay linked into the result, which the caller drops).
  bool fill(std::size_t base) {
    while (stack_.size() > base) {
      Frame& f = stack_.back();
      if (f.next == f.node->size()) {
        if (f.expanding != kNotExpanding) {
          expanding_[f.expanding] = false;
          --open_expansions_;
        }
        stack_.pop_back();
        continue;
      }
      // `f` may move once open() pushes a frame.
      const std::size_t i = f.next++;
      const Node* node = f.node;
      PyObject* container = f.container;
      const std::uint64_t depth = f.depth + 1;
      if (node->is_sequence()) {
        PyObject* item = open(node->items()[i], depth);
        if (item == nullptr) return false;
        PyList_SET_ITEM(container, static_cast<Py_ssize_t>(i), item);
      } else {
        const PairEntry& entry = node->pairs()[i];
        PyObject* value = open(entry.value(), depth);
        if (value == nullptr) return false;
        PyObject* key = make_key(entry.key());
        if (key == nullptr) {
          Py_DECREF(value);
          return false;
        }
        const bool stored = store(*node, i, container, key, value);
        Py_DECREF(key);
        Py_DECREF(value);
        if (!stored) return false;
      }
    }
    return true;
  }

 private:
  struct Frame {
    const Node* node;
    PyObject* container;  // borrowed: owned by its parent, or the result
    std::size_t next;
    std::uint64_t depth;     // of this collection in the value: the converted node is 1
    std::uint32_t expanding;  // the anchored node's number when an alias expands it, else kNotExpanding
  };
  static constexpr std::uint32_t kNotExpanding = UINT32_MAX;

  // Containers are linked into their parent as soon as they are made and filled afterwards, so dropping the
  // result releases everything built so far.
  PyObject* fail(PyObject* result) {
    Py_DECREF(result);
    return nullptr;
  }

  // Each alias stands for the node that last bore its anchor before it in the document (pre-order: a node
  // before its children, a key before its value), so a redefined anchor changes only the aliases after it. An
  // alias with no such node (possible only in an edited tree) takes the last node with the name anywhere.
  void bind_aliases() {
    std::unordered_map<std::string_view, std::uint32_t> current;
    std::vector<const Node*> unbound;
    std::vector<const Node*> stack{options_.anchor_root};
    while (!stack.empty()) {
      const Node* n = stack.back();
      stack.pop_back();
      if (n->is_alias()) {
        auto it = current.find(n->alias_name());
        if (it != current.end()) {
          targets_.emplace(n, it->second);
        } else {
          unbound.push_back(n);
        }
        continue;
      }
      if (const std::string* a = n->anchor()) {
        current[*a] = static_cast<std::uint32_t>(anchored_.size());
        anchored_.push_back(n);
      }
      if (n->is_sequence()) {
        const auto& items = n->items();
        for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(&*it);
      } else if (n->is_mapping()) {
        const Pairs& pairs = n->pairs();
        for (std::size_t k = pairs.size(); k-- > 0;) {
          stack.push_back(&pairs[k].value());
          stack.push_back(&pairs[k].key());
        }
      }
    }
    for (const Node* n : unbound) {
      auto it = current.find(n->alias_name());
      if (it != current.end()) targets_.emplace(n, it->second);
    }
    expanding_.assign(anchored_.size(), false);
  }

  // The number of the anchored node that `alias` stands for, or kNotExpanding. The document is walked for its
  // anchors only once an alias is met, so converting a part of a document without aliases stays in that part.
  std::uint32_t target_of(const Node& alias) {
    if (options_.anchor_root == nullptr) return kNotExpanding;
    if (!bound_) {
      bind_aliases();
      bound_ = true;
    }
    auto it = targets_.find(&alias);
    return it == targets_.end() ? kNotExpanding : it->second;
  }

  // Starts converting `start` at `depth`: scalars come back finished, collections come back empty with a frame
  // pushed to fill them. Returns a new reference or nullptr with an exception set.
  PyObject* open(const Node& start, std::uint64_t depth) {
    const Node* n = &start;
    std::uint32_t expanding = kNotExpanding;
    if (n->is_alias()) {
      expanding = target_of(*n);
      // No target, or one being expanded already (an alias inside its own anchor's node): None.
      if (expanding == kNotExpanding || expanding_[expanding]) Py_RETURN_NONE;
      n = anchored_[expanding];
    }
    if (open_expansions_ != 0 || expanding != kNotExpanding) {
      if (!charge_expansion()) return nullptr;
    }
    switch (n->kind()) {
      case NodeKind::Null:
        if (n->tag() != nullptr) return convert_scalar(*n);
        Py_RETURN_NONE;
      case NodeKind::Alias:
        Py_RETURN_NONE;
      case NodeKind::Scalar:
        return convert_scalar(*n);
      case NodeKind::Sequence:
      case NodeKind::Mapping: {
        if (depth > options_.max_depth) {
          set_pending(to_error(LoadError::depth_exceeded(place_of(options_.source, start_of(*n))), options_.max_depth));
          return nullptr;
        }
        if (n->tag() != nullptr && !refuse_scalar_tag(*n)) return nullptr;
        const std::optional<CustomType> custom = custom_collection_type(*n);
        PyObject* container = n->is_sequence() ? PyList_New(static_cast<Py_ssize_t>(n->size())) : PyDict_New();
        if (container == nullptr) return nullptr;
        if (n->size() != 0) {
          if (expanding != kNotExpanding) {
            expanding_[expanding] = true;
            ++open_expansions_;
          }
          stack_.push_back({n, container, 0, depth, expanding});
        }
        if (!custom) return container;
        // A custom type gets the whole dict or list, so this one is filled before the walk goes on: one level of
        // native recursion per custom type nested in another.
        if (n->size() != 0 && (!stack_has_room(" while loading nested custom types") || !fill(stack_.size() - 1))) {
          Py_DECREF(container);
          return nullptr;
        }
        PyObject* made = nullptr;
        if (!offer_to_custom_type(*custom, tag_text(*n->tag()), container, &made)) return container;
        Py_DECREF(container);
        return made;
      }
    }
    Py_RETURN_NONE;
  }

  bool charge_expansion() {
    if (expansion_limit_ == 0) {
      expansion_limit_ = std::max(kMinAliasExpansion, kAliasExpansionPerNode * count_nodes(*options_.anchor_root));
    }
    if (++expanded_ <= expansion_limit_) return true;
    std::string limit = std::to_string(expansion_limit_);
    set_pending(Error::keyed(
        ErrorClass::YamlParseError, "yaml-parse-error",
        {{"detail", "alias expansion limit exceeded: the aliases of this document expand to more than " + limit +
                        " nodes (the limit is " + std::to_string(kAliasExpansionPerNode) +
                        " times the document's node count, and at least " + std::to_string(kMinAliasExpansion) +
                        ")"}}));
    return false;
  }

  // The node a key stands for: an alias key is the key its anchored node makes.
  const Node& key_node(const Node& key) {
    if (key.is_alias()) {
      const std::uint32_t target = target_of(key);
      if (target != kNotExpanding) return *anchored_[target];
    }
    return key;
  }

  // Keys are never resolved: a scalar key is its text, any other key its diagnostic rendering.
  PyObject* make_key(const Node& written) {
    const Node& key = key_node(written);
    if (key.is_scalar()) return keys_.get(key.value().view());
    return make_str(debug_string(key));
  }

  // Stores entry `i` of `mapping` into `dict`. A key the dict already holds is a duplicate unless duplicates are
  // allowed or it is null-like; then the later value wins, in the first one's place. Merged entries (copies) give
  // way to the mapping's own keys and to the merged entries before them.
  bool store(const Node& mapping, std::size_t i, PyObject* dict, PyObject* key, PyObject* value) {
    if (!options_.check_duplicate_keys) return PyDict_SetItem(dict, key, value) == 0;
    const Py_ssize_t before = PyDict_GET_SIZE(dict);
    if (PyDict_SetDefault(dict, key, value) == nullptr) return false;
    if (PyDict_GET_SIZE(dict) != before) return true;
    const Node& written = mapping.pairs()[i].key();
    if (!from_source(written)) return true;
    if (load::is_null_like_key(key_node(written)) || overrides_merged(mapping, i, key)) {
      return PyDict_SetItem(dict, key, value) == 0;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(key, &size);
    if (text == nullptr) return false;
    const std::optional<std::size_t> at = key_start(mapping, i);
    set_pending(placed(Error::keyed(ErrorClass::YamlDuplicateKeyError, "duplicate-key",
                                    {{"key", std::string_view(text, static_cast<std::size_t>(size))}}),
                       options_.source, at));
    return false;
  }

  // Whether the earlier key equal to `key` in `mapping` (before entry `i`) is a merged copy.
  bool overrides_merged(const Node& mapping, std::size_t i, PyObject* key) {
    for (std::size_t j = 0; j < i; ++j) {
      const Node& other = mapping.pairs()[j].key();
      if (from_source(other)) continue;
      PyObject* made = make_key(other);
      if (made == nullptr) {
        PyErr_Clear();
        continue;
      }
      const int same = PyObject_RichCompareBool(made, key, Py_EQ);
      Py_DECREF(made);
      if (same < 0) PyErr_Clear();
      if (same > 0) return true;
    }
    return false;
  }

  // Where key `i` of `mapping` starts in the source, when that can be told.
  std::optional<std::size_t> key_start(const Node& mapping, std::size_t i) const {
    const PairEntry& entry = mapping.pairs()[i];
    if (const auto range = entry.key().source_range()) return range->start;
    if (!entry.key().is_alias()) return std::nullopt;
    // An alias keeps no position: it stands before its value, or else before the mapping's end.
    std::size_t limit = options_.source.size();
    if (const auto range = entry.value().source_range()) {
      limit = range->start;
    } else if (const auto whole = mapping.source_range()) {
      limit = whole->end;
    }
    return find_alias_before(options_.source, entry.key().alias_name(), limit);
  }

  // A standard scalar tag on a collection (`!!str [1]`) declares a type the value cannot have: false, with the
  // error pending. Under failsafe tags decide nothing.
  bool refuse_scalar_tag(const Node& n) {
    const StandardTag standard = classify_tag(n.tag()->handle, n.tag()->suffix);
    if (!declared_kind(standard) || schema_.kind() == SchemaKind::Failsafe) return true;
    set_pending(placed(Error::keyed(ErrorClass::YamlParseError, "yaml-tag-on-collection",
                                    {{"tag", standard_tag_name(standard)}}),
                       options_.source, start_of(n)));
    return false;
  }

  // The mapping or sequence custom type that a tagged collection is offered to, if any.
  std::optional<CustomType> custom_collection_type(const Node& n) const {
    if (!custom_types_ || n.tag() == nullptr || !custom_collection_types_registered()) return std::nullopt;
    std::optional<CustomType> custom = custom_type_for_tag(tag_text(*n.tag()));
    const CustomKind wanted = n.is_mapping() ? CustomKind::Mapping : CustomKind::Sequence;
    if (!custom || custom->kind != wanted) return std::nullopt;
    return custom;
  }

  PyObject* convert_scalar(const Node& n) {
    const bool plain = n.style() == ScalarStyle::Plain;
    const std::string_view text = n.value().view();
    const Tag* tag = n.tag();
    if (tag == nullptr) return scalar_to_python(plain, text, schema_);
    if (custom_types_) {
      const std::string name = tag_text(*tag);
      if (std::optional<CustomType> custom = custom_type_for_tag(name); custom && custom->kind == CustomKind::Scalar) {
        // The handler reads the text as written: "1.10" is a version to it, not the float it would resolve to.
        PyObject* written = make_str(text);
        if (written == nullptr) return nullptr;
        PyObject* made = nullptr;
        const bool taken = offer_to_custom_type(*custom, name, written, &made);
        Py_DECREF(written);
        if (taken) return made;
      }
    }
    const StandardTag standard = classify_tag(tag->handle, tag->suffix);
    bool mismatch = false;
    PyObject* value = tagged_scalar_to_python(standard, plain, text, schema_, &mismatch);
    if (mismatch) {
      set_pending(placed(Error::keyed(ErrorClass::YamlParseError, "yaml-tag-mismatch",
                                      {{"value", shown_text(text)}, {"tag", standard_tag_name(standard)}}),
                         options_.source, start_of(n)));
    }
    return value;
  }

  const Node& node_;
  const ConvertOptions& options_;
  const SchemaHandle& schema_;
  const bool custom_types_;  // read once: untagged scalars never look at the registry
  std::vector<const Node*> anchored_;                      // the anchored nodes, numbered in document order
  std::unordered_map<const Node*, std::uint32_t> targets_;  // alias -> the number of the node it stands for
  std::vector<bool> expanding_;                            // by number: being expanded through an alias
  std::uint64_t open_expansions_ = 0;
  bool bound_ = false;
  std::vector<Frame> stack_;
  KeyCache keys_;
  std::uint64_t expanded_ = 0;
  std::uint64_t expansion_limit_ = 0;
};

}  // namespace

PyObject* tree_to_python(const Node& node, const SchemaHandle& schema, const ConvertOptions& options) {
  CollectorPause pause;
  PyObject* value = Converter(node, schema, options).run();
  if (value == nullptr && options.document) note_pending_document(*options.document);
  return value;
}

}  // namespace velmo::py
