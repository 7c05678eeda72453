#include "registries/type_registry.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "binding/dict_entries.hpp"
#include "binding/no_destructor.hpp"
#include "binding/pending_error.hpp"
#include "convert/py_to_node.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

struct Entry {
  std::string name;
  nb::object handler;
};

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Handlers are only touched with the interpreter lock held, so taking references under the mutex is safe.
// References are dropped only after it is released, since dropping one may run a finaliser that calls back
// into the registry; no other Python code runs while it is held.
struct TypeRegistry {
  std::mutex mutex;
  std::vector<Entry> entries;  // in position order
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> positions;
  std::atomic<std::size_t> count{0};  // entries.size(), readable without the mutex
};

TypeRegistry& registry() {
  // The handlers it holds may outlive the interpreter's orderly shutdown.
  static NoDestructor<TypeRegistry> r;
  return r.get();
}

// Every entry, latest position first: the order in which handlers claim objects.
std::vector<Entry> entries_latest_first() {
  TypeRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  return {r.entries.rbegin(), r.entries.rend()};
}

// `handler.python_type`, or nothing when it is missing, None, or its lookup raises (the error is discarded).
std::optional<nb::object> python_type_of(const nb::object& handler) {
  PyObject* type = PyObject_GetAttrString(handler.ptr(), "python_type");
  if (type == nullptr) {
    clear_ordinary_error();
    return std::nullopt;
  }
  nb::object owned = nb::steal(type);
  if (type == Py_None) return std::nullopt;
  return owned;
}

// builtins.isinstance, looked up by name so that a replaced one is the one asked; nothing when that fails.
std::optional<nb::object> builtin_isinstance() {
  PyObject* builtins = PyImport_ImportModule("builtins");
  if (builtins == nullptr) {
    clear_ordinary_error();
    return std::nullopt;
  }
  PyObject* fn = PyObject_GetAttrString(builtins, "isinstance");
  Py_DECREF(builtins);
  if (fn == nullptr) {
    clear_ordinary_error();
    return std::nullopt;
  }
  return nb::steal(fn);
}

// isinstance(obj, type) is True; a failing call or an answer that is not a bool counts as no.
bool is_instance(const nb::object& isinstance, PyObject* obj, const nb::object& type) {
  PyObject* answer = PyObject_CallFunctionObjArgs(isinstance.ptr(), obj, type.ptr(), nullptr);
  if (answer == nullptr) {
    clear_ordinary_error();
    return false;
  }
  const bool yes = answer == Py_True;
  Py_DECREF(answer);
  return yes;
}

// obj.name(arg); nullptr with the exception set. The argument is passed as it is, a tuple included.
PyObject* call_method(const nb::object& obj, const char* name, PyObject* arg) {
  PyObject* method = PyObject_GetAttrString(obj.ptr(), name);
  if (method == nullptr) return nullptr;
  PyObject* result = PyObject_CallFunctionObjArgs(method, arg, nullptr);
  Py_DECREF(method);
  return result;
}

}  // namespace

void register_custom_type(std::string_view name, nb::handle handler) {
  TypeRegistry& r = registry();
  nb::object ref = nb::borrow(handler);
  {
    std::lock_guard lock(r.mutex);
    if (auto it = r.positions.find(name); it != r.positions.end()) {
      std::swap(r.entries[it->second].handler, ref);  // `ref` now holds the old handler, dropped after unlocking
    } else {
      r.entries.push_back({std::string(name), std::move(ref)});
      r.positions.emplace(std::string(name), r.entries.size() - 1);
      r.count.store(r.entries.size(), std::memory_order_release);
    }
  }
}

void remove_custom_type(std::string_view name) {
  TypeRegistry& r = registry();
  Entry dropped;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.positions.find(name);
    if (it == r.positions.end()) return;
    const std::size_t at = it->second;
    r.positions.erase(it);
    dropped = std::move(r.entries[at]);
    if (at + 1 != r.entries.size()) {
      r.entries[at] = std::move(r.entries.back());
      r.positions.find(r.entries[at].name)->second = at;
    }
    r.entries.pop_back();
    r.count.store(r.entries.size(), std::memory_order_release);
  }
}

void clear_custom_types() {
  TypeRegistry& r = registry();
  std::vector<Entry> dropped;
  {
    std::lock_guard lock(r.mutex);
    dropped.swap(r.entries);
    r.positions.clear();
    r.count.store(0, std::memory_order_release);
  }
}

bool custom_types_registered() noexcept { return registry().count.load(std::memory_order_acquire) != 0; }

std::optional<nb::object> find_custom_type(std::string_view tag_text) {
  TypeRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.positions.find(tag_text);
  if (it == r.positions.end()) return std::nullopt;
  return r.entries[it->second].handler;
}

std::vector<std::pair<std::string, nb::object>> custom_type_entries() {
  TypeRegistry& r = registry();
  std::vector<std::pair<std::string, nb::object>> out;
  std::lock_guard lock(r.mutex);
  out.reserve(r.entries.size());
  for (const Entry& e : r.entries) out.emplace_back(e.name, e.handler);
  return out;
}

std::optional<CustomTypeClaim> claim_by_custom_type(PyObject* obj) {
  if (!custom_types_registered()) return std::nullopt;
  const std::vector<Entry> entries = entries_latest_first();
  if (entries.empty()) return std::nullopt;
  const std::optional<nb::object> isinstance = builtin_isinstance();
  if (!isinstance) return std::nullopt;
  for (const Entry& e : entries) {
    const std::optional<nb::object> type = python_type_of(e.handler);
    if (!type || !is_instance(*isinstance, obj, *type)) continue;
    PyObject* text = call_method(e.handler, "to_yaml", obj);
    if (text == nullptr) throw nb::python_error();
    nb::object owned = nb::steal(text);
    // A handler that writes no str declines the object for every handler.
    if (!PyUnicode_Check(text)) return std::nullopt;
    return CustomTypeClaim{e.name, std::string(utf8_of(text))};
  }
  return std::nullopt;
}

namespace {

class Validator {
 public:
  Validator(std::vector<Entry> handlers, nb::object isinstance)
      : handlers_(std::move(handlers)), isinstance_(std::move(isinstance)) {}

  void visit(PyObject* v) {
    // A value that contains itself ends in RecursionError rather than overflowing the native stack.
    if (Py_EnterRecursiveCall(" while validating custom types") != 0) throw nb::python_error();
    struct Leave {
      ~Leave() { Py_LeaveRecursiveCall(); }
    } leave;
    if (PyDict_Check(v)) return visit_dict(v);
    if (PyList_Check(v)) {
      // A validate method may shorten the list: its length is read again before each item.
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(v); ++i) visit(nb::borrow(PyList_GET_ITEM(v, i)).ptr());
      return;
    }
    if (PyTuple_Check(v)) {
      for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(v); ++i) visit(PyTuple_GET_ITEM(v, i));
      return;
    }
    if (PyAnySet_Check(v)) return visit_iterable(v);
    leaf(v);
  }

 private:
  void visit_dict(PyObject* dict) {
    for_each_entry(dict, [&](PyObject*, PyObject* value) { visit(value); });
  }

  void visit_iterable(PyObject* v) {
    nb::object it = nb::steal(PyObject_GetIter(v));
    if (!it.is_valid()) throw nb::python_error();
    while (PyObject* item = PyIter_Next(it.ptr())) {
      nb::object item_ref = nb::steal(item);
      visit(item);
    }
    if (PyErr_Occurred()) throw nb::python_error();
  }

  void leaf(PyObject* v) {
    for (const Entry& e : handlers_) {
      const std::optional<nb::object> type = python_type_of(e.handler);
      if (!type || !is_instance(isinstance_, v, *type)) continue;
      PyObject* answer = call_method(e.handler, "validate", v);
      if (answer == nullptr) throw nb::python_error();
      nb::object answer_ref = nb::steal(answer);
      bool valid = false;
      if (!as_bool_scalar(answer, valid)) {
        PyErr_Format(PyExc_TypeError, "validate() of the custom type '%s' must return a bool, not '%.200s'",
                     e.name.c_str(), Py_TYPE(answer)->tp_name);
        throw nb::python_error();
      }
      if (!valid) {
        const std::string text = "value failed validation for custom type '" + e.name + "'";
        PyErr_SetString(PyExc_ValueError, text.c_str());
        throw nb::python_error();
      }
      return;
    }
  }

  std::vector<Entry> handlers_;
  nb::object isinstance_;
};

}  // namespace

void validate_with_custom_types(PyObject* obj) {
  if (!custom_types_registered()) return;
  std::vector<Entry> entries = entries_latest_first();
  if (entries.empty()) return;
  std::optional<nb::object> isinstance = builtin_isinstance();
  // Without isinstance no handler matches anything, so every value passes.
  if (!isinstance) return;
  Validator(std::move(entries), std::move(*isinstance)).visit(obj);
}

PyObject* offer_to_custom_type(std::string_view tag_text, PyObject* value) {
  nb::object owned = nb::steal(value);
  try {
    std::optional<nb::object> handler = find_custom_type(tag_text);
    // A type registered without its "!" is written as "!name" by the dumps: that tag must read back through it.
    if (!handler && tag_text.size() > 1 && tag_text[0] == '!' && tag_text[1] != '!') {
      handler = find_custom_type(tag_text.substr(1));
    }
    if (!handler) return owned.release().ptr();
    PyObject* answer = call_method(*handler, "can_parse", value);
    if (answer == nullptr) return nullptr;
    nb::object answer_ref = nb::steal(answer);
    bool yes = false;
    if (!as_bool_scalar(answer, yes)) {
      PyErr_Format(PyExc_TypeError, "can_parse() of the custom type '%.200s' must return a bool, not '%.200s'",
                   std::string(tag_text).c_str(), Py_TYPE(answer)->tp_name);
      return nullptr;
    }
    if (!yes) return owned.release().ptr();
    return call_method(*handler, "from_yaml", value);
  } catch (nb::python_error& e) {
    e.restore();
    return nullptr;
  }
}

}  // namespace velmo::py
