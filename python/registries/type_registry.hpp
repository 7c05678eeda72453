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

// What a custom type reads and writes: a scalar's text, a mapping (as a dict) or a sequence (as a list).
enum class CustomKind : unsigned char { Scalar, Mapping, Sequence };

// The kind named by "scalar", "mapping" or "sequence"; nothing for any other text.
std::optional<CustomKind> custom_kind_named(std::string_view text) noexcept;

// Why `name` cannot be a custom type's name ("it holds a blank"), or nothing when it can. A name is written as a tag, so it must read
// back as itself: "!!" or "!" (or nothing, which is written as "!") and then one or more of the characters a
// tag shorthand holds as they are (ASCII letters, digits and -#;/?:@&=+$_.~*'()).
std::optional<std::string> custom_type_name_problem(std::string_view name);

// The tag handle and suffix a custom type's objects are written with: "!!" and the rest for a name that starts
// "!!", else "!" and the name without its leading "!".
std::pair<std::string_view, std::string_view> custom_type_tag(std::string_view name) noexcept;

// Appends (name, handler, kind), or swaps the handler and kind of a name already present in place. The name must
// have passed custom_type_name_problem.
void register_custom_type(std::string_view name, nanobind::handle handler, CustomKind kind);
// Moves the last entry into the removed entry's position; nothing happens for an unknown name.
void remove_custom_type(std::string_view name);
void clear_custom_types();

// Whether any custom type is registered. Lock-free, so loads and dumps can ask once per call for nothing.
bool custom_types_registered() noexcept;
// Whether any mapping or sequence custom type is registered (also lock-free).
bool custom_collection_types_registered() noexcept;

struct CustomType {
  nanobind::object handler;
  CustomKind kind;
};

// The handler registered under exactly `name` (a new reference), or nothing.
std::optional<CustomType> find_custom_type(std::string_view name);

// The custom type a node tagged `tag_text` is offered to: the one registered under exactly that text, else, for a
// "!name" tag, the one registered as "name" (which is written with that tag).
std::optional<CustomType> custom_type_for_tag(std::string_view tag_text);

// (name, handler) for every entry in position order: a private copy, made under the lock.
std::vector<std::pair<std::string, nanobind::object>> custom_type_entries();

// The claim of a registered custom type on an object: the registered name and what its handler wrote, the text
// of a scalar type or the dict or list of a mapping or sequence type.
struct CustomTypeClaim {
  std::string name;
  CustomKind kind;
  std::string text;          // Scalar
  nanobind::object content;  // Mapping: a dict; Sequence: a list
};
// Asks the handlers, latest position first, whether `obj` is an instance of their `python_type`; the first that
// matches writes it with `to_yaml`. Nothing when none matches or its `to_yaml` gives no str (a scalar type), no
// dict (a mapping type) or no list (a sequence type). Throws nanobind::python_error with the handler's exception
// when `to_yaml` raises.
std::optional<CustomTypeClaim> claim_by_custom_type(PyObject* obj);

// Walks dicts (their values), lists, tuples and sets under `obj` and asks, for every other value, the handler in
// the latest position whose `python_type` it is an instance of to `validate` it. Throws nanobind::python_error:
// ValueError naming the handler for a value it rejects, TypeError for an answer that is no bool, or whatever
// `validate` raised. Works on a copy of the registry taken at the start.
void validate_with_custom_types(PyObject* obj);

// Offers `value` (the text of a scalar as written, or the dict or list a collection loaded as) to `type`: true
// with `*result` set to what its `from_yaml` made of it, false when its `can_parse` says no. nullptr in `*result`
// with the exception set when a handler raised or `can_parse` gave no bool. `name` is the tag, for messages.
bool offer_to_custom_type(const CustomType& type, std::string_view name, PyObject* value, PyObject** result);

}  // namespace velmo::py
