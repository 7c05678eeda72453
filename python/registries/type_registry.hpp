// The process-wide registry of custom types: Python objects, registered by name, that turn tagged scalars into
// objects of their own on load and write instances of their `python_type` as tagged scalars on dump.
#pragma once

#include <nanobind/nanobind.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::py {

// Appends (name, handler), or swaps the handler of a name already present in place.
void register_custom_type(std::string_view name, nanobind::handle handler);
// Moves the last entry into the removed entry's position; nothing happens for an unknown name.
void remove_custom_type(std::string_view name);
void clear_custom_types();

// Whether any custom type is registered. Lock-free, so loads and dumps can ask once per call for nothing.
bool custom_types_registered() noexcept;

// The handler registered under exactly `tag_text` (a new reference), or nothing.
std::optional<nanobind::object> find_custom_type(std::string_view tag_text);

// (name, handler) for every entry in position order: a private copy, made under the lock.
std::vector<std::pair<std::string, nanobind::object>> custom_type_entries();

// The claim of a registered custom type on an object: the registered name and the text its handler wrote.
struct CustomTypeClaim {
  std::string name;
  std::string text;
};
// Asks the handlers, latest position first, whether `obj` is an instance of their `python_type`; the first that
// matches writes it with `to_yaml`. Nothing when none matches or its `to_yaml` gives no str. Throws
// nanobind::python_error with the handler's exception when `to_yaml` raises.
std::optional<CustomTypeClaim> claim_by_custom_type(PyObject* obj);

// Walks dicts (their values), lists, tuples and sets under `obj` and asks, for every other value, the handler in
// the latest position whose `python_type` it is an instance of to `validate` it. Throws nanobind::python_error:
// ValueError naming the handler for a value it rejects, TypeError for an answer that is no bool, or whatever
// `validate` raised. Works on a copy of the registry taken at the start.
void validate_with_custom_types(PyObject* obj);

// The value a tagged scalar loads as: `value` itself when no custom type is registered under `tag_text` or its
// `can_parse` says no, else what its `from_yaml` made of it. A new reference, or nullptr with the exception set
// (a handler raised, or `can_parse` gave no bool). Steals `value`.
PyObject* offer_to_custom_type(std::string_view tag_text, PyObject* value);

}  // namespace velmo::py
