#include "py/stream/event_records.hpp"

#include <Python.h>

#include <array>

#include "parser/convert_tag.hpp"
#include "text/unicode.hpp"
#include "tree/node_meta.hpp"

namespace nb = nanobind;

namespace velmo::py::stream {
namespace {

std::size_t line_of(const events::Mark& mark) noexcept { return mark.line == 0 ? 0 : mark.line - 1; }

void set_position(EventRecord& record, const events::Mark& mark) noexcept {
  record.line = line_of(mark);
  record.column = mark.column;
}

void add_anchor_and_tag(EventRecord& record, const events::Event& event) {
  if (event.anchor != 0) {
    record.texts.append(event.anchor_name);
    record.anchor_size = event.anchor_name.size();
    record.has_anchor = true;
  }
  if (event.has_tag) {
    append_tag_text(record.texts, parser::convert_tag(event.tag_prefix, event.tag_suffix));
    record.has_tag = true;
  }
}

constexpr std::size_t kTypeCount = 11;
constexpr std::size_t kStyleCount = 5;
constexpr std::size_t kPlacementCount = 2;

// Python objects made once and kept for the life of the process: the keys (interned, so their hashes are
// cached), the names of types, styles and placements, and a dictionary holding the seven keys in order with
// None values. Copying that template gives a dictionary already sized for seven keys, which setting them one by
// one into an empty dictionary would not (it grows on the sixth).
struct Names {
  PyObject* line;
  PyObject* column;
  PyObject* type;
  PyObject* value;
  PyObject* style;
  PyObject* anchor;
  PyObject* tag;
  std::array<PyObject*, kTypeCount> types;
  std::array<PyObject*, kStyleCount> styles;
  std::array<PyObject*, kPlacementCount> placements;
  PyObject* template_dict;
};

PyObject* interned(const char* text) {
  PyObject* s = PyUnicode_InternFromString(text);
  if (s == nullptr) throw nb::python_error();
  return s;
}

Names make_names() {
  Names n{};
  n.line = interned("line");
  n.column = interned("column");
  n.type = interned("type");
  n.value = interned("value");
  n.style = interned("style");
  n.anchor = interned("anchor");
  n.tag = interned("tag");
  // In the order of events::EventType.
  static constexpr std::array<const char*, kTypeCount> type_names{
      "stream_start", "stream_end",     "document_start", "document_end", "mapping_start", "mapping_end",
      "sequence_start", "sequence_end", "scalar",         "alias",        "comment"};
  for (std::size_t i = 0; i < kTypeCount; ++i) n.types[i] = interned(type_names[i]);
  // In the order of events::ScalarStyle and CommentPlacement.
  static constexpr std::array<const char*, kStyleCount> style_names{"plain", "single_quoted", "double_quoted",
                                                                    "literal", "folded"};
  for (std::size_t i = 0; i < kStyleCount; ++i) n.styles[i] = interned(style_names[i]);
  n.placements = {interned("inline"), interned("standalone")};
  n.template_dict = PyDict_New();
  if (n.template_dict == nullptr) throw nb::python_error();
  for (PyObject* key : {n.line, n.column, n.type, n.value, n.style, n.anchor, n.tag}) {
    if (PyDict_SetItem(n.template_dict, key, Py_None) != 0) throw nb::python_error();
  }
  return n;
}

const Names& names() {
  static const Names n = make_names();  // under the interpreter lock
  return n;
}

// Sets d[key] to a new object, or raises; the reference to `value` is consumed.
void set_new(PyObject* d, PyObject* key, PyObject* value) {
  if (value == nullptr) throw nb::python_error();
  const int rc = PyDict_SetItem(d, key, value);
  Py_DECREF(value);
  if (rc != 0) throw nb::python_error();
}

void set_text(PyObject* d, PyObject* key, std::string_view text) {
  set_new(d, key, PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

void set_cached(PyObject* d, PyObject* key, PyObject* value) {
  if (PyDict_SetItem(d, key, value) != 0) throw nb::python_error();
}

}  // namespace

void EventRecord::place_at(const events::Mark& mark) noexcept { set_position(*this, mark); }

EventRecord record_of(const events::Event& event) {
  EventRecord record;
  record.type = event.type;
  set_position(record, event.start);
  switch (event.type) {
    case events::EventType::Scalar:
      record.texts.reserve(event.value.size() + event.anchor_name.size());
      record.texts.assign(event.value);
      record.value_size = event.value.size();
      record.has_value = true;
      record.style = static_cast<std::uint8_t>(event.style);
      add_anchor_and_tag(record, event);
      break;
    case events::EventType::MappingStart:
    case events::EventType::SequenceStart:
      add_anchor_and_tag(record, event);
      break;
    case events::EventType::Alias:
      record.texts.assign(event.anchor_name);
      record.value_size = event.anchor_name.size();
      record.has_value = true;
      break;
    default:
      break;
  }
  return record;
}

EventRecord comment_record(const events::Event& event, CommentPlacement placement) {
  EventRecord record;
  record.type = events::EventType::Comment;
  set_position(record, event.start);
  record.texts.assign(text::trim_white_space(event.value));
  record.value_size = record.texts.size();
  record.has_value = true;
  record.style = static_cast<std::uint8_t>(placement);
  return record;
}

nb::object event_dict(const EventRecord& record) {
  const Names& n = names();
  nb::object out = nb::steal(PyDict_Copy(n.template_dict));
  if (!out.is_valid()) throw nb::python_error();
  PyObject* d = out.ptr();
  set_new(d, n.line, PyLong_FromSize_t(record.line));
  set_new(d, n.column, PyLong_FromSize_t(record.column));
  set_cached(d, n.type, n.types[static_cast<std::size_t>(record.type)]);
  if (record.has_value) set_text(d, n.value, record.value());
  if (record.type == events::EventType::Scalar) {
    set_cached(d, n.style, n.styles[record.style]);
  } else if (record.type == events::EventType::Comment) {
    set_cached(d, n.style, n.placements[record.style]);
  }
  if (record.has_anchor) set_text(d, n.anchor, record.anchor());
  if (record.has_tag) set_text(d, n.tag, record.tag());
  return out;
}

}  // namespace velmo::py::stream
