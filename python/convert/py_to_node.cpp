#include "convert/py_to_node.hpp"

#include <nanobind/nanobind.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "binding/dict_entries.hpp"
#include "binding/pending_error.hpp"
#include "convert/numpy_array.hpp"
#include "emit/format_float.hpp"
#include "emit/needs_quotes.hpp"
#include "errors.hpp"
#include "schema/resolve_scalar.hpp"
#include "schema/standard_tag.hpp"

namespace nb = nanobind;

namespace velmo::py {

bool as_bool_scalar(PyObject* obj, bool& out) {
  if (obj == Py_True || obj == Py_False) {
    out = obj == Py_True;
    return true;
  }
  const char* name = Py_TYPE(obj)->tp_name;
  if (std::strcmp(name, "numpy.bool") != 0 && std::strcmp(name, "numpy.bool_") != 0) return false;
  const int truth = PyObject_IsTrue(obj);
  if (truth < 0) {
    clear_ordinary_error();
    return false;
  }
  out = truth != 0;
  return true;
}

bool as_int64(PyObject* obj, long long& out) {
  int overflow = 0;
  if (PyLong_Check(obj)) {
    out = PyLong_AsLongLongAndOverflow(obj, &overflow);
    return overflow == 0;
  }
  if (!PyIndex_Check(obj)) return false;
  PyObject* index = PyNumber_Index(obj);
  if (index == nullptr) {
    clear_ordinary_error();
    return false;
  }
  out = PyLong_AsLongLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  if (out == -1 && PyErr_Occurred()) {
    clear_ordinary_error();
    return false;
  }
  return overflow == 0;
}

bool as_double(PyObject* obj, double& out) {
  out = PyFloat_AsDouble(obj);
  if (out == -1.0 && PyErr_Occurred()) {
    clear_ordinary_error();
    return false;
  }
  return true;
}

std::optional<std::string> big_integer_text(PyObject* obj) {
  if (!PyLong_Check(obj) && !PyIndex_Check(obj)) return std::nullopt;
  PyObject* index = PyNumber_Index(obj);
  if (index == nullptr) {
    clear_ordinary_error();
    return std::nullopt;
  }
  PyObject* digits = PyObject_Str(index);  // an exact int: PyNumber_Index gives no subclass
  Py_DECREF(index);
  if (digits == nullptr) throw nb::python_error();
  const nb::object held = nb::steal(digits);
  return std::string(utf8_of(digits));
}

void refuse_keys_that_meet(std::vector<KeyText>& keys) {
  std::stable_sort(keys.begin(), keys.end(), [](const KeyText& a, const KeyText& b) { return a.text < b.text; });
  const auto met = std::adjacent_find(keys.begin(), keys.end(),
                                      [](const KeyText& a, const KeyText& b) { return a.text == b.text; });
  if (met == keys.end()) return;
  const nb::str first = nb::repr(nb::handle(met->key));
  const nb::str second = nb::repr(nb::handle((met + 1)->key));
  raise(Error::keyed(ErrorClass::YamlSerializeError, "dict-keys-meet",
                     {{"first", first.c_str()}, {"second", second.c_str()}, {"text", met->text}}));
}

std::string_view utf8_of(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data == nullptr) throw nb::python_error();
  return {data, static_cast<std::size_t>(size)};
}

void raise_unsupported_type() { raise(Error::keyed(ErrorClass::YamlTypeError, "unsupported-type")); }

void raise_value_too_deep(std::size_t max_depth) {
  raise(Error::keyed(ErrorClass::YamlMaxDepthError, "max-depth-exceeded", {{"max_depth", std::to_string(max_depth)}}));
}

namespace {

Node plain(std::string_view text) { return Node::scalar(SharedText::copy_of(text)); }

Node string_node(PyObject* str) {
  const std::string_view text = utf8_of(str);
  return Node::scalar(SharedText::copy_of(text), needs_quotes(text) ? ScalarStyle::DoubleQuoted : ScalarStyle::Plain);
}

Node integer_node(long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return plain(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void tag_as_claimed(Node& node, const CustomTypeClaim& claim) {
  const auto [handle, suffix] = custom_type_tag(claim.name);
  node.meta()->set_tag(Tag{std::string(handle), std::string(suffix)});
}

class Converter {
 public:
  explicit Converter(std::size_t max_depth) : max_depth_(max_depth) {}

  Node convert(PyObject* value, std::size_t depth) {
    if (depth >= max_depth_) raise_value_too_deep(max_depth_);
    if (value == Py_None) return Node::null();
    if (PyDict_Check(value)) return mapping(value, depth);
    if (PyList_Check(value)) return sequence(value, depth);
    bool truth = false;
    if (as_bool_scalar(value, truth)) return plain(truth ? "true" : "false");
    if (!PyUnicode_Check(value) && !PyLong_CheckExact(value) && !PyFloat_CheckExact(value)) {
      // Before the number protocols, which would give a complex number's real part alone.
      switch (numpy_scalar(value)) {
        case NumpyScalar::Complex: {
          std::string text;
          if (!append_numpy_complex(text, value)) raise_unsupported_type();
          return plain(text);
        }
        case NumpyScalar::Masked: return Node::null();
        case NumpyScalar::Unsupported: raise_unsupported_type();
        case NumpyScalar::None: break;
      }
    }
    long long integer = 0;
    if (as_int64(value, integer)) return integer_node(integer);
    if (std::optional<std::string> digits = big_integer_text(value)) return plain(*digits);
    if (custom_types_registered()) {
      if (auto claim = claim_by_custom_type(value)) return claimed(*claim, depth);
    }
    double real = 0;
    if (!PyUnicode_Check(value) && as_double(value, real)) {
      std::string text;
      append_float(text, real);
      return plain(text);
    }
    if (PyUnicode_Check(value)) return string_node(value);
    if (auto array = array_to_node(value)) return std::move(*array);
    if (auto claim = claim_by_custom_type(value)) return claimed(*claim, depth);
    raise_unsupported_type();
  }

 private:
  // A custom type's text is quoted wherever its plain form would read as something else ("1.10", "true", "~"),
  // so that any reader takes it as the text it is; a mapping or sequence type's dict or list is converted as
  // the value in its place.
  Node claimed(const CustomTypeClaim& claim, std::size_t depth) {
    Node node;
    if (claim.kind == CustomKind::Scalar) {
      const ScalarStyle style = needs_quotes(claim.text) ? ScalarStyle::DoubleQuoted : ScalarStyle::Plain;
      node = Node::scalar(SharedText::copy_of(claim.text), style);
    } else {
      node = convert(claim.content.ptr(), depth + 1);
    }
    tag_as_claimed(node, claim);
    return node;
  }

  Node key_node(PyObject* key, std::size_t depth) {
    if (PyUnicode_Check(key)) return string_node(key);
    return convert(key, depth);
  }

  // Entries in iteration order. The dict may be changed by code that runs while it is read (an __index__ or
  // __float__ method), so key and value are held, and a change of size or keys stops the conversion.
  Node mapping(PyObject* dict, std::size_t depth) {
    Node node = Node::mapping();
    const Py_ssize_t size = PyDict_GET_SIZE(dict);
    if (size == 0) return node;
    Pairs& pairs = node.pairs();
    pairs.reserve(static_cast<std::size_t>(size));
    bool all_str = true;
    for_each_entry(dict, [&](PyObject* key, PyObject* value) {
      all_str = all_str && Py_TYPE(key) == &PyUnicode_Type;
      Node k = key_node(key, depth + 1);
      pairs.insert(std::move(k), convert(value, depth + 1));
    });
    // Distinct str keys have distinct texts; keys of other types may share one with another key.
    if (!all_str) refuse_keys_that_meet_in(dict, depth);
    return node;
  }

  // Each key converted again on its own: entries that the mapping took as one key are two keys all the same.
  void refuse_keys_that_meet_in(PyObject* dict, std::size_t depth) {
    std::vector<std::string> texts;
    std::vector<PyObject*> held;
    texts.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
    for_each_entry(dict, [&](PyObject* key, PyObject*) {
      const Node k = key_node(key, depth + 1);
      texts.emplace_back(k.is_null() ? std::string_view("null") : k.value().view());
      held.push_back(key);
    });
    std::vector<KeyText> keys;
    keys.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) keys.push_back({texts[i], held[i]});
    refuse_keys_that_meet(keys);
  }

  // Items in order, up to the length at the start; the length is read again before each item.
  Node sequence(PyObject* list, std::size_t depth) {
    Node node = Node::sequence();
    const Py_ssize_t start_size = PyList_GET_SIZE(list);
    if (start_size == 0) return node;
    NodeList& items = node.items();
    items.reserve(static_cast<std::size_t>(start_size));
    for (Py_ssize_t i = 0; i < start_size && i < PyList_GET_SIZE(list); ++i) {
      nb::object item = nb::borrow(PyList_GET_ITEM(list, i));
      items.push_back(convert(item.ptr(), depth + 1));
    }
    return node;
  }

  std::size_t max_depth_;
};

}  // namespace

Node py_to_node(PyObject* value, std::size_t max_depth) {
  return Converter(std::min(max_depth, kMaxValueDepth)).convert(value, 0);
}

void quote_for_schema(Node& converted, const SchemaHandle& schema) {
  // The core schema and YAML 1.1 are what the conversion quotes for; failsafe reads every text as a string.
  if (schema.kind() == SchemaKind::Core || schema.kind() == SchemaKind::Failsafe) return;
  std::vector<Node*> stack{&converted};
  while (!stack.empty()) {
    Node& node = *stack.back();
    stack.pop_back();
    // Untagged strings, and the texts of custom types (tagged "!name").
    const Tag* tag = node.tag();
    const bool text = tag == nullptr || (tag->handle == "!" && !tag->suffix.empty()) ||
                      (tag->handle == "!!" && classify_tag(tag->handle, tag->suffix) == StandardTag::Other);
    if (node.is_scalar() && text && node.style() == ScalarStyle::Plain &&
        needs_quotes(node.value().view(), schema) && !needs_quotes(node.value().view())) {
      node.set_style(ScalarStyle::DoubleQuoted);
    }
    for (std::size_t i = 0; i < node.child_slots(); ++i) stack.push_back(&node.child_slot(i));
  }
}

}  // namespace velmo::py
