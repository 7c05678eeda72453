// Conversion of Python values into document trees, and the value tests it shares with the direct dump.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registries/type_registry.hpp"
#include "schema/schema_handle.hpp"
#include "tree/node.hpp"

namespace velmo::py {

// Python values nest at most this deep when written: the top value has depth 0 and each dict value or list item
// is one deeper. It bounds the native recursion of conversion and dumping, so a list that contains itself fails
// with YamlMaxDepthError instead of exhausting the stack.
inline constexpr std::size_t kMaxValueDepth = 1000;

// The tree of `value`: None to Null, dicts to block mappings, lists to block sequences, booleans, integers and
// floats to plain scalars, strings to plain scalars (double-quoted when they would not read back as strings),
// NumPy arrays to nested sequences, custom types to their text under their tag (quoted as strings are). Throws nanobind::python_error with the exception set on failure
// (YamlTypeError "unsupported-type", YamlMaxDepthError, a dict changed while read, a str that is not UTF-8).
// `max_depth` above kMaxValueDepth counts as kMaxValueDepth, since the conversion recurses once per level.
// Needs the interpreter lock.
Node py_to_node(PyObject* value, std::size_t max_depth = kMaxValueDepth);

// Quotes the strings and custom-type texts of a tree py_to_node built that `schema`, the one its text will be
// read with, reads as something else (a custom schema's rule for "none", say): there, a plain scalar untagged or
// tagged "!name" is such a text exactly when it needs no quotes for the core schema and YAML 1.1. Needs no
// interpreter lock.
void quote_for_schema(Node& converted, const SchemaHandle& schema);

// Value tests, in the sense both writers use. Each leaves no exception set; a KeyboardInterrupt, SystemExit or
// other BaseException that user code raises meanwhile is thrown on (nanobind::python_error).

// True for `bool` and NumPy's boolean scalar; `out` gets the truth value.
bool as_bool_scalar(PyObject* obj, bool& out);
// An int (or an object with __index__) whose value fits in a signed 64-bit integer.
bool as_int64(PyObject* obj, long long& out);
// Anything the interpreter converts to a float (floats, __float__, integers within float range).
bool as_double(PyObject* obj, double& out);
// The decimal digits of an int (or an object with __index__) whose value is beyond 64 bits, for a caller that
// as_int64 turned away; nothing for any other object. Throws (ValueError set) for an int with more digits than
// the interpreter converts to text.
std::optional<std::string> big_integer_text(PyObject* obj);
// The UTF-8 text of a str, valid while `obj` lives. Throws (with the encoding error set) for a lone surrogate.
std::string_view utf8_of(PyObject* str);

// A dict key and the text it is written as, which is what it reads back as: keys load as their text.
struct KeyText {
  std::string_view text;
  PyObject* key;
};
// Raises YamlSerializeError naming two keys of one dict whose texts are equal (1 and "1", None and "null"): the
// text written would hold a duplicate key. The entries are reordered.
void refuse_keys_that_meet(std::vector<KeyText>& keys);

// Raises the dump errors shared by both writers.
[[noreturn]] void raise_unsupported_type();
[[noreturn]] void raise_value_too_deep(std::size_t max_depth);

}  // namespace velmo::py
