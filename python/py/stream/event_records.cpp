#include "py/stream/event_records.hpp"

#include <Python.h>

#include <array>
#include <cstring>

#include "load/convert_tag.hpp"
#include "tree/node_meta.hpp"

namespace nb = nanobind;

namespace velmo::py::stream {
namespace {

constexpr std::size_t kTypeCount = 11;
constexpr std::size_t kStyleCount = 5;
constexpr std::size_t kPlacementCount = 2;

// Python objects made once and kept for the life of the process: the keys (interned, so their hashes are
// cached), and for each kind of event (each type; each scalar style, each comment placement apart) a dictionary
// holding the seven keys in order with its "type" and "style" filled in and None elsewhere. A copy of it is a
// dictionary already sized for seven keys (setting them one by one into an empty one would grow it on the sixth),
// and only the keys that vary are set on it.
constexpr std::size_t kScalarKinds = kTypeCount;                  // + scalar style
constexpr std::size_t kCommentKinds = kScalarKinds + kStyleCount;  // + comment placement
constexpr std::size_t kKindCount = kCommentKinds + kPlacementCount;

struct Names {
  PyObject* line = nullptr;
  PyObject* column = nullptr;
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* style = nullptr;
  PyObject* anchor = nullptr;
  PyObject* tag = nullptr;
  std::array<PyObject*, kKindCount> templates{};
};

PyObject* interned(const char* text) {
  PyObject* s = PyUnicode_InternFromString(text);
  if (s == nullptr) throw nb::python_error();
  return s;
}

PyObject* make_template(const Names& n, const char* type_name, const char* style_name) {
  PyObject* d = PyDict_New();
  if (d == nullptr) throw nb::python_error();
  PyObject* type = interned(type_name);
  PyObject* style = style_name != nullptr ? interned(style_name) : Py_NewRef(Py_None);
  for (auto [key, value] : {std::pair{n.line, Py_None}, {n.column, Py_None}, {n.type, type}, {n.value, Py_None},
                            {n.style, style}, {n.anchor, Py_None}, {n.tag, Py_None}}) {
    if (PyDict_SetItem(d, key, value) != 0) throw nb::python_error();
  }
  Py_DECREF(type);
  Py_DECREF(style);
  return d;
}

Names make_names() {
  Names n;
  n.line = interned("line");
  n.column = interned("column");
  n.type = interned("type");
  n.value = interned("value");
  n.style = interned("style");
  n.anchor = interned("anchor");
  n.tag = interned("tag");
  // In the order of events::EventType, events::ScalarStyle and CommentPlacement.
  static constexpr std::array<const char*, kTypeCount> type_names{
      "stream_start", "stream_end",     "document_start", "document_end", "mapping_start", "mapping_end",
      "sequence_start", "sequence_end", "scalar",         "alias",        "comment"};
  static constexpr std::array<const char*, kStyleCount> style_names{"plain", "single_quoted", "double_quoted",
                                                                    "literal", "folded"};
  static constexpr std::array<const char*, kPlacementCount> placement_names{"inline", "standalone"};
  for (std::size_t i = 0; i < kTypeCount; ++i) n.templates[i] = make_template(n, type_names[i], nullptr);
  for (std::size_t i = 0; i < kStyleCount; ++i) {
    n.templates[kScalarKinds + i] = make_template(n, "scalar", style_names[i]);
  }
  for (std::size_t i = 0; i < kPlacementCount; ++i) {
    n.templates[kCommentKinds + i] = make_template(n, "comment", placement_names[i]);
  }
  return n;
}

const Names& names() {
  static const Names n = make_names();  // under the interpreter lock
  return n;
}

std::size_t kind_of(const RecordView& record) noexcept {
  switch (record.type) {
    case events::EventType::Scalar:
      return kScalarKinds + (record.style < kStyleCount ? record.style : 0);
    case events::EventType::Comment:
      return kCommentKinds + (record.style < kPlacementCount ? record.style : 0);
    default:
      return static_cast<std::size_t>(record.type);
  }
}

// Setting a key costs about as much as copying the dictionary, and most events start in one of the first
// columns: for those, the template of the kind is kept with its column already set, made when first needed.
constexpr std::size_t kTemplateColumns = 64;

class ColumnTemplates {
 public:
  // A new reference to the template for `column` (below kTemplateColumns), or null with an exception set.
  PyObject* get(const Names& n, std::size_t kind, std::size_t column) {
    PyObject*& t = templates_[kind][column];
    if (t == nullptr) {
      PyObject* d = PyDict_Copy(n.templates[kind]);
      if (d == nullptr) return nullptr;
      PyObject* c = PyLong_FromSize_t(column);
      if (c == nullptr || PyDict_SetItem(d, n.column, c) != 0) {
        Py_XDECREF(c);
        Py_DECREF(d);
        return nullptr;
      }
      Py_DECREF(c);
      t = d;
    }
    return PyDict_Copy(t);
  }

 private:
  std::array<std::array<PyObject*, kTemplateColumns>, kKindCount> templates_{};
};

// Sets d[key] to a new object, or raises; the reference to `value` is consumed.
void set_new(PyObject* d, PyObject* key, PyObject* value) {
  if (value == nullptr) throw nb::python_error();
  const int rc = PyDict_SetItem(d, key, value);
  Py_DECREF(value);
  if (rc != 0) throw nb::python_error();
}

// A str of UTF-8 text: ASCII text (most of it) is copied straight into a new str, sparing the decoder's setup.
PyObject* decode(std::string_view text) {
  bool ascii = true;
  for (const char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
  PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
  if (s != nullptr && !text.empty()) std::memcpy(PyUnicode_1BYTE_DATA(s), text.data(), text.size());
  return s;
}

// Short texts recur in nearly every YAML text (keys, small values): a direct-mapped cache of their str objects
// spares creating and freeing one for each event. Only ASCII texts, compared byte for byte. Used under the
// interpreter lock only.
class ShortStrings {
 public:
  static constexpr std::size_t kMaxLength = 24;

  PyObject* get(std::string_view text) {
    Entry& e = entries_[hash(text) & (kSlots - 1)];
    // An empty view may have no data pointer at all, which memcmp must not be given even for no bytes.
    if (e.str != nullptr && static_cast<std::size_t>(PyUnicode_GET_LENGTH(e.str)) == text.size() &&
        (text.empty() || std::memcmp(PyUnicode_DATA(e.str), text.data(), text.size()) == 0)) {
      return Py_NewRef(e.str);
    }
    PyObject* s = decode(text);
    if (s == nullptr || !PyUnicode_IS_ASCII(s)) return s;
    Py_XSETREF(e.str, Py_NewRef(s));
    return s;
  }

 private:
  static constexpr std::size_t kSlots = 4096;
  struct Entry {
    PyObject* str = nullptr;
  };

  // From the first and last bytes and the length: short texts differ in those. Fixed-size loads only (they may
  // overlap): a copy of a variable number of bytes is a slow string instruction.
  static std::size_t hash(std::string_view text) noexcept {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (n >= 8) {
      std::memcpy(&head, p, 8);
      std::memcpy(&tail, p + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t a = 0;
      std::uint32_t b = 0;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      head = a;
      tail = b;
    } else if (n > 0) {
      head = static_cast<unsigned char>(p[0]) | (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
             (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
    }
    std::uint64_t h = (head * 0x9E3779B97F4A7C15ULL) ^ (tail * 0xC2B2AE3D27D4EB4FULL) ^ n;
    return static_cast<std::size_t>(h ^ (h >> 31) ^ (h >> 47));
  }

  std::array<Entry, kSlots> entries_{};
};

PyObject* new_text(std::string_view text) {
  static ShortStrings cache;  // under the interpreter lock; kept for the life of the process
  if (text.size() <= ShortStrings::kMaxLength) return cache.get(text);
  return decode(text);
}

void set_text(PyObject* d, PyObject* key, std::string_view text) { set_new(d, key, new_text(text)); }

// Consecutive events are mostly on one line: the line's int object is kept for the next event.
PyObject* new_line_number(std::size_t line) {
  static PyObject* last = nullptr;
  static std::size_t last_line = 0;
  if (last != nullptr && last_line == line) return Py_NewRef(last);
  PyObject* n = PyLong_FromSize_t(line);
  if (n == nullptr) return nullptr;
  Py_XSETREF(last, Py_NewRef(n));
  last_line = line;
  return n;
}

}  // namespace

std::optional<std::string_view> value_of(const events::Event& event) noexcept {
  switch (event.type) {
    case events::EventType::Scalar:
      return event.value;
    case events::EventType::Alias:
      return event.anchor_name;
    default:
      return std::nullopt;
  }
}

bool append_rendered_tag(std::string& out, const events::Event& event) {
  if (!event.has_tag) return false;
  append_tag_text(out, load::convert_tag(event.tag_prefix, event.tag_suffix));
  return true;
}


RecordView view_of(const events::Event& event, std::string& tag) {
  const events::Mark& start = event.node_start();
  RecordView v{event.type, 0, line_of(start), start.column, value_of(event), std::nullopt, std::nullopt};
  if (event.type == events::EventType::Scalar) v.style = static_cast<std::uint8_t>(event.style);
  const bool node_start = event.type == events::EventType::Scalar || event.type == events::EventType::MappingStart ||
                          event.type == events::EventType::SequenceStart;
  if (!node_start) return v;
  if (event.anchor != 0) v.anchor = event.anchor_name;
  tag.clear();
  if (append_rendered_tag(tag, event)) v.tag = tag;
  return v;
}



nb::object event_dict(const RecordView& record) {
  const Names& n = names();
  static ColumnTemplates by_column;  // under the interpreter lock; kept for the life of the process
  const std::size_t kind = kind_of(record);
  const bool early_column = record.column < kTemplateColumns;
  nb::object out = nb::steal(early_column ? by_column.get(n, kind, record.column) : PyDict_Copy(n.templates[kind]));
  if (!out.is_valid()) throw nb::python_error();
  PyObject* d = out.ptr();
  set_new(d, n.line, new_line_number(record.line));
  if (!early_column) set_new(d, n.column, PyLong_FromSize_t(record.column));
  if (record.value) set_text(d, n.value, *record.value);
  if (record.anchor) set_text(d, n.anchor, *record.anchor);
  if (record.tag) set_text(d, n.tag, *record.tag);
  return out;
}

}  // namespace velmo::py::stream
