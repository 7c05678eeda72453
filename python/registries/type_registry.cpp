#include "registries/type_registry.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "binding/callback_guard.hpp"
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
  CustomKind kind = CustomKind::Scalar;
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
  std::atomic<std::size_t> collections{0};  // entries of the mapping and sequence kinds, likewise
};

void count_collections(TypeRegistry& r) {
  std::size_t n = 0;
  for (const Entry& e : r.entries) n += e.kind != CustomKind::Scalar ? 1 : 0;
  r.collections.store(n, std::memory_order_release);
}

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

// obj.name(arg); nullptr with the exception set. The argument is passed as it is, a tuple included. A handler
// may load or dump YAML itself, and so come back here: the guard ends that with RecursionError before the stack
// runs out.
PyObject* call_method(const nb::object& obj, const char* name, PyObject* arg) {
  const CallbackGuard guard(" in a custom type's handler");
  if (!guard.entered()) return nullptr;
  PyObject* method = PyObject_GetAttrString(obj.ptr(), name);
  if (method == nullptr) return nullptr;
  PyObject* result = PyObject_CallFunctionObjArgs(method, arg, nullptr);
  Py_DECREF(method);
  return result;
}

// The characters a tag shorthand's suffix holds as written: no '!' (it would end a handle), no flow indicator,
// no '%' (the reader decodes escapes), nothing outside ASCII, no blank.
bool is_plain_tag_char(char c) noexcept {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '-': case '#': case ';': case '/': case '?': case ':': case '@': case '&': case '=': case '+': case '$':
    case '_': case '.': case '~': case '*': case '\'': case '(': case ')':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<CustomKind> custom_kind_named(std::string_view text) noexcept {
  if (text == "scalar") return CustomKind::Scalar;
  if (text == "mapping") return CustomKind::Mapping;
  if (text == "sequence") return CustomKind::Sequence;
  return std::nullopt;
}

std::pair<std::string_view, std::string_view> custom_type_tag(std::string_view name) noexcept {
  if (name.starts_with("!!")) return {"!!", name.substr(2)};
  return {"!", name.starts_with('!') ? name.substr(1) : name};
}

std::optional<std::string> custom_type_name_problem(std::string_view name) {
  const std::string_view suffix = custom_type_tag(name).second;
  std::string why;
  if (suffix.empty()) {
    why = "it has no name after its '!' handle";
  } else {
    for (const char c : suffix) {
      if (is_plain_tag_char(c)) continue;
      if (c == '!') {
        why = "'!' may only start it";
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        why = "it holds a character outside ASCII";
      } else if (c == ' ' || c == '\t') {
        why = "it holds a blank";
      } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        why = "it holds a control character";
      } else {
        why = std::string("it holds '") + c + "'";
      }
      break;
    }
  }
  if (why.empty()) return std::nullopt;
  return why;
}

void register_custom_type(std::string_view name, nb::handle handler, CustomKind kind) {
  TypeRegistry& r = registry();
  nb::object ref = nb::borrow(handler);
  {
    std::lock_guard lock(r.mutex);
    if (auto it = r.positions.find(name); it != r.positions.end()) {
      Entry& e = r.entries[it->second];
      std::swap(e.handler, ref);  // `ref` now holds the old handler, dropped after unlocking
      e.kind = kind;
    } else {
      r.entries.push_back({std::string(name), std::move(ref), kind});
      r.positions.emplace(std::string(name), r.entries.size() - 1);
      r.count.store(r.entries.size(), std::memory_order_release);
    }
    count_collections(r);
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
    count_collections(r);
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
    r.collections.store(0, std::memory_order_release);
  }
}

bool custom_types_registered() noexcept { return registry().count.load(std::memory_order_acquire) != 0; }

bool custom_collection_types_registered() noexcept {
  return registry().collections.load(std::memory_order_acquire) != 0;
}

std::optional<CustomType> find_custom_type(std::string_view name) {
  TypeRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.positions.find(name);
  if (it == r.positions.end()) return std::nullopt;
  const Entry& e = r.entries[it->second];
  return CustomType{e.handler, e.kind};
}

std::optional<CustomType> custom_type_for_tag(std::string_view tag_text) {
  std::optional<CustomType> type = find_custom_type(tag_text);
  // A type registered without its "!" is written as "!name" by the dumps: that tag must read back through it.
  if (!type && tag_text.size() > 1 && tag_text[0] == '!' && tag_text[1] != '!') {
    type = find_custom_type(tag_text.substr(1));
  }
  return type;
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
    PyObject* written = call_method(e.handler, "to_yaml", obj);
    if (written == nullptr) throw nb::python_error();
    nb::object owned = nb::steal(written);
    // A handler that writes no value of its kind declines the object for every handler.
    switch (e.kind) {
      case CustomKind::Scalar:
        if (!PyUnicode_Check(written)) return std::nullopt;
        return CustomTypeClaim{e.name, e.kind, std::string(utf8_of(written)), {}};
      case CustomKind::Mapping:
        if (!PyDict_Check(written)) return std::nullopt;
        return CustomTypeClaim{e.name, e.kind, {}, std::move(owned)};
      case CustomKind::Sequence:
        if (!PyList_Check(written)) return std::nullopt;
        return CustomTypeClaim{e.name, e.kind, {}, std::move(owned)};
    }
    return std::nullopt;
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

bool offer_to_custom_type(const CustomType& type, std::string_view name, PyObject* value, PyObject** result) {
  *result = nullptr;
  try {
    PyObject* answer = call_method(type.handler, "can_parse", value);
    if (answer == nullptr) return true;
    nb::object answer_ref = nb::steal(answer);
    bool yes = false;
    if (!as_bool_scalar(answer, yes)) {
      PyErr_Format(PyExc_TypeError, "can_parse() of the custom type '%.200s' must return a bool, not '%.200s'",
                   std::string(name).c_str(), Py_TYPE(answer)->tp_name);
      return true;
    }
    if (!yes) return false;
    *result = call_method(type.handler, "from_yaml", value);
    return true;
  } catch (nb::python_error& e) {
    e.restore();
    *result = nullptr;
    return true;
  }
}

}  // namespace velmo::py
