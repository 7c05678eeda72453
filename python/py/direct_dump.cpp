#include "py/direct_dump.hpp"

#include <nanobind/nanobind.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binding/dict_entries.hpp"
#include "convert/numpy_array.hpp"
#include "convert/py_to_node.hpp"
#include "emit/format_float.hpp"
#include "emit/needs_quotes.hpp"
#include "errors.hpp"
#include "py/emit/serialize_error.hpp"
#include "serializer/scalar_writers.hpp"
#include "serializer/serializer.hpp"

namespace nb = nanobind;

namespace velmo::py {

namespace {

constexpr std::size_t kStep = 2;
constexpr std::size_t kFoldWidth = 80;
// Readers take implicit keys of at most 1024 characters; a longer key is written after "? ", with its ":" on
// the next line.
constexpr std::size_t kMaxImplicitKeyBytes = 1000;
// A thread's buffer keeps its memory between dumps up to this size; a rare larger dump gives it back.
constexpr std::size_t kKeptBufferBytes = 64u << 20;

// Complex: a NumPy complex scalar, written as array elements are. BigInt: an integer beyond 64 bits, written in
// all its digits.
enum class Kind : std::uint8_t { None, Str, Bool, Int, BigInt, Float, Complex, Dict, List, Other };

struct Value {
  Kind kind = Kind::Other;
  bool truth = false;
  long long integer = 0;
  double real = 0;

  bool is_collection_or_other() const { return kind == Kind::Dict || kind == Kind::List || kind == Kind::Other; }
};

// Exact built-in types are recognised by one comparison each; subclasses and the number protocols after that.
Value classify(PyObject* v) {
  Value c;
  PyTypeObject* type = Py_TYPE(v);
  if (type == &PyUnicode_Type) {
    c.kind = Kind::Str;
  } else if (type == &PyLong_Type) {
    int overflow = 0;
    c.integer = PyLong_AsLongLongAndOverflow(v, &overflow);
    c.kind = overflow == 0 ? Kind::Int : Kind::BigInt;
  } else if (type == &PyFloat_Type) {
    c.kind = Kind::Float;
    c.real = PyFloat_AS_DOUBLE(v);
  } else if (v == Py_None) {
    c.kind = Kind::None;
  } else if (type == &PyDict_Type) {
    c.kind = Kind::Dict;
  } else if (type == &PyList_Type) {
    c.kind = Kind::List;
  } else if (as_bool_scalar(v, c.truth)) {
    c.kind = Kind::Bool;
  } else if (PyUnicode_Check(v)) {
    c.kind = Kind::Str;
  } else if (PyDict_Check(v)) {
    c.kind = Kind::Dict;
  } else if (PyList_Check(v)) {
    c.kind = Kind::List;
  } else if (const NumpyScalar numpy = numpy_scalar(v); numpy != NumpyScalar::None) {
    // Before the number protocols, which would give a complex number's real part alone.
    if (numpy == NumpyScalar::Complex) c.kind = Kind::Complex;
    if (numpy == NumpyScalar::Masked) c.kind = Kind::None;
  } else if (as_int64(v, c.integer)) {
    c.kind = Kind::Int;
  } else if (big_integer_text(v)) {
    c.kind = Kind::BigInt;
  } else if (as_double(v, c.real)) {
    c.kind = Kind::Float;
  }
  return c;
}

bool is_none_or_scalar(PyObject* v) {
  PyTypeObject* type = Py_TYPE(v);
  if (type == &PyUnicode_Type || type == &PyLong_Type || type == &PyFloat_Type || v == Py_None ||
      type == &PyBool_Type) {
    return type != &PyLong_Type || classify(v).kind != Kind::Other;
  }
  if (type == &PyDict_Type || type == &PyList_Type) return false;
  return !classify(v).is_collection_or_other();
}

void append_integer(std::string& out, long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// An integer that classify found beyond 64 bits.
[[gnu::cold]] void append_big_integer(std::string& out, PyObject* v) {
  if (std::optional<std::string> digits = big_integer_text(v)) {
    out += *digits;
  } else {
    raise_unsupported_type();  // its __index__ failed on a second call
  }
}

bool holds_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7f;
  });
}

// A string that must be quoted: single quotes when it holds a backslash and nothing they cannot carry as it
// is (line feeds, controls, non-characters), so Windows paths stay readable; double quotes otherwise.
void quote_text(std::string& out, std::string_view text) {
  if (text.find('\\') != std::string_view::npos && !holds_control_byte(text) && single_quotes_can_hold(text)) {
    write_single_quoted(out, text);
  } else {
    write_double_quoted(out, text);
  }
}

// `schema` is the one the text will be read with.
void write_string(std::string& out, std::string_view text, std::size_t fold, const SchemaHandle& schema) {
  if (needs_quotes(text, schema)) {
    quote_text(out, text);
  } else {
    write_plain(out, text, fold);
  }
}

class Dumper {
 public:
  Dumper(std::string& out, bool sort_keys, const SchemaHandle& schema)
      : out_(out), sort_keys_(sort_keys), schema_(schema) {}

  void dump_value(PyObject* v, std::size_t indent, std::size_t depth) { dump_classified(v, classify(v), indent, depth); }

 private:
  void indent(std::size_t n) { out_.append(n, ' '); }

  void dump_classified(PyObject* v, const Value& c, std::size_t at, std::size_t depth) {
    if (depth >= kMaxValueDepth) raise_value_too_deep(kMaxValueDepth);
    switch (c.kind) {
      case Kind::Dict: return dump_dict(v, at, depth);
      case Kind::List: return dump_list(v, at, depth);
      case Kind::Other: return dump_other(v, at);
      case Kind::None:
        indent(at);
        out_ += "null\n";
        return;
      default:
        indent(at);
        write_scalar(v, c);
        out_ += '\n';
        return;
    }
  }

  void write_scalar(PyObject* v, const Value& c) {
    switch (c.kind) {
      case Kind::Str: return write_string(out_, utf8_of(v), kFoldWidth, schema_);
      case Kind::Bool: out_ += c.truth ? "true" : "false"; return;
      case Kind::Int: return append_integer(out_, c.integer);
      case Kind::BigInt:
        if (custom_types_registered() && !PyLong_Check(v)) {
          if (auto claim = claim_by_custom_type(v)) return write_claim(*claim);
        }
        return append_big_integer(out_, v);
      case Kind::Float:
        if (custom_types_registered() && !PyLong_Check(v)) {
          if (auto claim = claim_by_custom_type(v)) return write_claim(*claim);
        }
        return append_float(out_, c.real);
      case Kind::Complex:
        if (!append_numpy_complex(out_, v)) raise_unsupported_type();
        return;
      default: return;
    }
  }

  // A claim written where a scalar goes, on the line of its key or dash: a mapping or sequence type's content
  // goes in flow style on that one line.
  void write_claim(const CustomTypeClaim& claim) {
    if (claim.kind != CustomKind::Scalar) {
      Node node = claimed_node(claim);
      make_flow(node);
      SerializeOptions options;
      options.width = 0;
      options.block_scalars = false;
      const std::size_t start = out_.size();
      if (std::optional<SerializeError> error = serialize_into(out_, node, options)) {
        raise_serialize_error(*error, options.max_depth);
      }
      if (out_.size() > start && out_.back() == '\n') out_.pop_back();
      return;
    }
    const auto [handle, suffix] = custom_type_tag(claim.name);
    out_ += handle;
    out_ += suffix;
    out_ += ' ';
    // Quoted where the plain form would not read back as the same text (": ", a leading indicator, ...), or
    // would read as another type ("1.10", "true", "~"), so that every reader takes it as the text it is.
    write_string(out_, claim.text, 0, schema_);
  }

  // A mapping or sequence type's content as a tree under its tag, its texts quoted as the schema reads them.
  Node claimed_node(const CustomTypeClaim& claim) const {
    Node node = py_to_node(claim.content.ptr());
    const auto [handle, suffix] = custom_type_tag(claim.name);
    node.meta()->set_tag(Tag{std::string(handle), std::string(suffix)});
    quote_for_schema(node, schema_);
    return node;
  }

  static void make_flow(Node& root) {
    std::vector<Node*> stack{&root};
    while (!stack.empty()) {
      Node& n = *stack.back();
      stack.pop_back();
      if (n.is_mapping() || n.is_sequence()) n.set_flow_style(true);
      for (std::size_t i = 0; i < n.child_slots(); ++i) stack.push_back(&n.child_slot(i));
    }
  }

  void dump_key(PyObject* key) {
    if (Py_TYPE(key) == &PyUnicode_Type) return write_string(out_, utf8_of(key), 0, schema_);
    key_of_other_type_ = true;
    const Value c = classify(key);
    if (c.kind == Kind::Str) return write_string(out_, utf8_of(key), 0, schema_);
    append_key_text(out_, key, c);
  }

  // What a key other than a str is written as, which is also the text it reads back as.
  static void append_key_text(std::string& out, PyObject* key, const Value& c) {
    switch (c.kind) {
      case Kind::Str: out += utf8_of(key); return;
      case Kind::None: out += "null"; return;
      case Kind::Bool: out += c.truth ? "true" : "false"; return;
      case Kind::Int: return append_integer(out, c.integer);
      case Kind::BigInt: return append_big_integer(out, key);
      case Kind::Float: return append_float(out, c.real);
      default: raise_unsupported_type();
    }
  }

  // Keys load as their text, so two keys of one dict written as one text would read back as a duplicate.
  // Only a dict with a key other than a str can hold two such keys: distinct strs have distinct texts.
  [[gnu::cold]] [[gnu::noinline]] static void refuse_keys_that_meet_in(PyObject* dict) {
    std::vector<std::string> texts;
    std::vector<PyObject*> keys;
    texts.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
    for_each_entry(dict, [&](PyObject* key, PyObject*) {
      append_key_text(texts.emplace_back(), key, classify(key));
      keys.push_back(key);
    });
    std::vector<KeyText> entries;
    entries.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) entries.push_back({texts[i], keys[i]});
    refuse_keys_that_meet(entries);
  }

  // Runs `write` (which writes the dict's entries) and then checks the dict's key texts if it met a key
  // other than a str.
  template <class Write>
  void checking_keys(PyObject* dict, Write&& write) {
    const bool outer = key_of_other_type_;
    key_of_other_type_ = false;
    write();
    if (key_of_other_type_) refuse_keys_that_meet_in(dict);
    key_of_other_type_ = outer;
  }

  // The key and its ":"; `colon_at` is where the ":" of an explicit key goes.
  void write_entry_key(PyObject* key, std::size_t colon_at) {
    const std::size_t key_start = out_.size();
    dump_key(key);
    if (out_.size() - key_start > kMaxImplicitKeyBytes) {
      out_.insert(key_start, "? ");
      out_ += '\n';
      indent(colon_at);
    }
    out_ += ':';
  }

  void dump_entry(PyObject* key, PyObject* value, std::size_t at, std::size_t depth) {
    indent(at);
    write_entry_key(key, at);
    const Value c = classify(value);
    if (c.is_collection_or_other()) {
      out_ += '\n';
      dump_classified(value, c, at + kStep, depth + 1);
    } else {
      out_ += ' ';
      dump_classified(value, c, 0, depth + 1);
    }
  }

  void dump_dict(PyObject* dict, std::size_t at, std::size_t depth) {
    if (PyDict_GET_SIZE(dict) == 0) {
      indent(at);
      out_ += "{}\n";
      return;
    }
    checking_keys(dict, [&] {
      if (sort_keys_) return dump_sorted_dict(dict, at, depth);
      for_each_entry(dict, [&](PyObject* key, PyObject* value) { dump_entry(key, value, at, depth); });
    });
  }

  struct SortEntry {
    std::string_view text;  // into `key` (a str) or into `own`, which never moves once viewed
    std::string own;
    nb::object key;
    nb::object value;
  };

  static void set_sort_text(SortEntry& e) {
    const Value c = classify(e.key.ptr());
    switch (c.kind) {
      case Kind::Str: e.text = utf8_of(e.key.ptr()); return;
      case Kind::None: e.text = "null"; return;
      case Kind::Bool: e.text = c.truth ? "true" : "false"; return;
      case Kind::Int: append_integer(e.own, c.integer); break;
      case Kind::BigInt: append_big_integer(e.own, e.key.ptr()); break;
      case Kind::Float: append_float(e.own, c.real); break;
      default: break;
    }
    e.text = e.own;
  }

  // The entries stay where they are while an order of their positions is sorted: a text held in `own` may sit
  // inside the string object itself, so moving an entry would leave its view pointing at the old place.
  void dump_sorted_dict(PyObject* dict, std::size_t at, std::size_t depth) {
    std::vector<SortEntry> entries;
    entries.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
    for_each_entry(dict, [&](PyObject* key, PyObject* value) {
      entries.push_back({{}, {}, nb::borrow(key), nb::borrow(value)});
    });
    for (SortEntry& e : entries) set_sort_text(e);  // after collecting: the vector no longer grows
    std::vector<std::uint32_t> order(entries.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return entries[a].text < entries[b].text; });
    for (const std::uint32_t i : order) dump_entry(entries[i].key.ptr(), entries[i].value.ptr(), at, depth);
  }

  // A non-empty dict whose values are all None or scalars goes on the dash line, in its own order.
  static bool is_compact(PyObject* dict) {
    if (PyDict_GET_SIZE(dict) == 0) return false;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(dict, &pos, &key, &value)) {
      if (!is_none_or_scalar(value)) return false;
    }
    return true;
  }

  void dump_compact(PyObject* dict, std::size_t at, std::size_t depth) {
    bool first = true;
    checking_keys(dict, [&] {
      for_each_entry(dict, [&](PyObject* key, PyObject* value) {
        if (!first) indent(at + kStep);
        first = false;
        write_entry_key(key, at + kStep);
        out_ += ' ';
        dump_value(value, 0, depth + 1);
      });
    });
  }

  void dump_list(PyObject* list, std::size_t at, std::size_t depth) {
    const Py_ssize_t start_size = PyList_GET_SIZE(list);
    if (start_size == 0) {
      indent(at);
      out_ += "[]\n";
      return;
    }
    for (Py_ssize_t i = 0; i < start_size && i < PyList_GET_SIZE(list); ++i) {
      PyObject* item = PyList_GET_ITEM(list, i);
      nb::object item_ref = nb::borrow(item);  // code run while it is written may drop it from the list
      indent(at);
      out_ += "- ";
      const Value c = classify(item);
      if (c.kind == Kind::Dict && is_compact(item)) {
        if (depth + 1 >= kMaxValueDepth) raise_value_too_deep(kMaxValueDepth);
        dump_compact(item, at, depth + 1);
      } else if (c.is_collection_or_other()) {
        out_ += '\n';
        dump_classified(item, c, at + kStep, depth + 1);
      } else {
        dump_classified(item, c, 0, depth + 1);
      }
    }
  }

  // Values that are neither scalars nor dicts and lists: NumPy arrays, written by the tree serializer, and
  // objects that a registered custom type claims.
  void dump_other(PyObject* v, std::size_t at) {
    if (std::optional<Node> array = array_to_node(v)) {
      SerializeOptions options;
      options.indent_offset = at;
      if (std::optional<SerializeError> error = serialize_into(out_, *array, options)) {
        raise_serialize_error(*error, options.max_depth);
      }
      return;
    }
    if (std::optional<CustomTypeClaim> claim = claim_by_custom_type(v)) {
      if (claim->kind == CustomKind::Scalar) {
        indent(at);
        write_claim(*claim);
        out_ += '\n';
        return;
      }
      // A mapping or sequence type's content in block style, its tag on the line before.
      const Node node = claimed_node(*claim);
      SerializeOptions options;
      options.indent_offset = at;
      if (std::optional<SerializeError> error = serialize_into(out_, node, options)) {
        raise_serialize_error(*error, options.max_depth);
      }
      return;
    }
    raise_unsupported_type();
  }

  std::string& out_;
  bool sort_keys_;
  const SchemaHandle& schema_;
  bool key_of_other_type_ = false;  // the dict being written has met a key that is not exactly a str
};

struct ThreadBuffer {
  std::string text;
  bool in_use = false;
};

thread_local ThreadBuffer t_buffer;

}  // namespace

void direct_dump(std::string& out, PyObject* value, bool sort_keys, const SchemaHandle& schema) {
  Dumper(out, sort_keys, schema).dump_value(value, 0, 0);
}

DumpBuffer::DumpBuffer() : text_(&own_), borrowed_(!t_buffer.in_use) {
  if (borrowed_) {
    t_buffer.in_use = true;
    t_buffer.text.clear();
    text_ = &t_buffer.text;
  }
}

DumpBuffer::~DumpBuffer() {
  if (!borrowed_) return;
  if (t_buffer.text.capacity() > kKeptBufferBytes) std::string().swap(t_buffer.text);
  t_buffer.in_use = false;
}

}  // namespace velmo::py
