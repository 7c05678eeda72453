// Plain values of scalars and the collector pause shared by the converters to Python.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

#include "convert/py_text.hpp"
#include "schema/number_text.hpp"
#include "schema/resolve_scalar.hpp"
#include "schema/standard_tag.hpp"
#include "text/unicode.hpp"

namespace velmo::py {

// A new reference to the int that a text resolved as an integer beyond 64 bits spells; nullptr with an exception
// set (a decimal text longer than Python's limit on digits converted, for one).
// Out of line: loading calls resolved_to_python once per scalar, and this rare path would only crowd it.
[[gnu::cold]] [[gnu::noinline]] inline PyObject* big_integer_to_python(BigInteger form, std::string_view text) {
  const std::string digits = big_integer_digits(text::trim_white_space_quick(text), form);
  if (form.base != 60) return PyLong_FromString(digits.c_str(), nullptr, form.base);
  // Base 60: the decimal first part, then each ':' group as one digit.
  const std::size_t first_colon = digits.find(':');
  PyObject* value = PyLong_FromString(digits.substr(0, first_colon).c_str(), nullptr, 10);
  PyObject* sixty = PyLong_FromLong(60);
  if (sixty == nullptr) {
    Py_XDECREF(value);
    return nullptr;
  }
  std::size_t at = first_colon;
  while (value != nullptr && at != std::string::npos) {
    const std::size_t next = digits.find(':', at + 1);
    const long group = std::stol(digits.substr(at + 1, next - at - 1));
    PyObject* scaled = PyNumber_Multiply(value, sixty);
    Py_DECREF(value);
    value = nullptr;
    if (scaled == nullptr) break;
    PyObject* group_value = PyLong_FromLong(form.negative ? -group : group);
    if (group_value != nullptr) value = PyNumber_Add(scaled, group_value);
    Py_DECREF(scaled);
    Py_XDECREF(group_value);
    at = next;
  }
  Py_DECREF(sixty);
  return value;
}

// A new reference to the value a schema gave a text (the text itself for Str); nullptr with an exception set.
inline PyObject* resolved_to_python(const Resolved& r, std::string_view text) {
  switch (r.kind()) {
    case Resolved::Kind::Null:
      Py_RETURN_NONE;
    case Resolved::Kind::Bool:
      return PyBool_FromLong(r.as_bool());
    case Resolved::Kind::Int:
      if (r.is_big_integer()) [[unlikely]] return big_integer_to_python(r.as_big_integer(), text);
      return PyLong_FromLongLong(r.as_int());
    case Resolved::Kind::Float:
      return PyFloat_FromDouble(r.as_float());
    case Resolved::Kind::Str:
      break;
  }
  return make_str(text);
}

// A new reference to the value of a scalar: quoted and block scalars are str; plain ones are resolved by the
// schema. nullptr with an exception set on failure.
inline PyObject* scalar_to_python(bool plain, std::string_view text, const SchemaHandle& schema) {
  if (!plain) return make_str(text);
  return resolved_to_python(resolve_scalar(schema, text), text);
}

// As scalar_to_python for a scalar with the tag `tag`. A standard scalar tag decides the type under every schema
// but failsafe, and "!" makes a plain scalar a str; other tags change nothing. nullptr with no exception set
// (`*mismatch` set): the text is not of the tag's type.
inline PyObject* tagged_scalar_to_python(StandardTag tag, bool plain, std::string_view text,
                                         const SchemaHandle& schema, bool* mismatch) {
  if (tag == StandardTag::NonSpecific) return make_str(text);
  const std::optional<Resolved::Kind> kind = declared_kind(tag);
  if (!kind || schema.kind() == SchemaKind::Failsafe) return scalar_to_python(plain, text, schema);
  const std::optional<Resolved> r = resolve_scalar_as(schema, *kind, text);
  if (!r) {
    *mismatch = true;
    return nullptr;
  }
  return resolved_to_python(*r, text);
}

// The objects the converters build form no reference cycles, yet every container allocated counts towards the
// cyclic collector's thresholds: building a large document would run it many times over a graph that only
// grows. It is paused for a conversion and resumed (if it was on) afterwards.
class CollectorPause {
 public:
  CollectorPause() : was_enabled_(PyGC_Disable() != 0) {}
  ~CollectorPause() {
    if (was_enabled_) PyGC_Enable();
  }
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;

 private:
  bool was_enabled_;
};

}  // namespace velmo::py
