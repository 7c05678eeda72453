#include "errors.hpp"

#include <nanobind/nanobind.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nb = nanobind;

namespace velmo::py {
namespace {

struct ClassSpec {
  const char* name;        // qualified name given to the interpreter
  const char* short_name;  // attribute name in the module
  int base;                // index into this table, or -1 for a built-in base below
  PyObject* builtin_base;
};

constexpr std::size_t kOwnClassCount = 10;

// Order matches the first ten values of ErrorClass; YamlTagSkip derives from YamlTagError (index 2).
std::array<ClassSpec, kOwnClassCount> own_class_specs() {
  return {{
      {"velmo_yaml.YamlParseError", "YamlParseError", -1, PyExc_ValueError},
      {"velmo_yaml.YamlSerializeError", "YamlSerializeError", -1, PyExc_ValueError},
      {"velmo_yaml.YamlTagError", "YamlTagError", -1, PyExc_ValueError},
      {"velmo_yaml.YamlTagSkip", "YamlTagSkip", 2, nullptr},
      {"velmo_yaml.YamlTypeError", "YamlTypeError", -1, PyExc_TypeError},
      {"velmo_yaml.YamlValidateError", "YamlValidateError", -1, PyExc_ValueError},
      {"velmo_yaml.YamlEditError", "YamlEditError", -1, PyExc_ValueError},
      {"velmo_yaml.YamlPathError", "YamlPathError", -1, PyExc_ValueError},
      {"velmo_yaml.YamlMaxDepthError", "YamlMaxDepthError", -1, PyExc_ValueError},
      {"velmo_yaml.YamlDuplicateKeyError", "YamlDuplicateKeyError", -1, PyExc_ValueError},
  }};
}

// Created under the interpreter lock on the first import and kept for the life of the process, so that a
// re-import of the module hands out the same classes.
std::array<PyObject*, kOwnClassCount> g_classes{};

// The place attributes every instance answers: None unless the error names a place (set on the instance).
constexpr std::array<const char*, 4> kPlaceAttributes{"line", "column", "offset", "document"};

bool create_classes() {
  if (g_classes[0] != nullptr) return true;
  auto specs = own_class_specs();
  PyObject* defaults = PyDict_New();
  if (defaults == nullptr) return false;
  for (const char* name : kPlaceAttributes) {
    if (PyDict_SetItemString(defaults, name, Py_None) < 0) {
      Py_DECREF(defaults);
      return false;
    }
  }
  std::array<PyObject*, kOwnClassCount> made{};
  for (std::size_t i = 0; i < kOwnClassCount; ++i) {
    const bool derived = specs[i].base >= 0;
    PyObject* base = derived ? made[static_cast<std::size_t>(specs[i].base)] : specs[i].builtin_base;
    made[i] = PyErr_NewExceptionWithDoc(specs[i].name, nullptr, base, derived ? nullptr : defaults);
    if (made[i] == nullptr) {
      for (PyObject* o : made) Py_XDECREF(o);
      Py_DECREF(defaults);
      return false;
    }
  }
  Py_DECREF(defaults);
  // A validation failure keeps every violation found, where its message shows only the first ones.
  for (std::size_t i = 0; i < kOwnClassCount; ++i) {
    if (std::string_view(specs[i].short_name) != "YamlValidateError") continue;
    if (PyObject_SetAttrString(made[i], "violations", Py_None) < 0) {
      for (PyObject* o : made) Py_XDECREF(o);
      return false;
    }
  }
  g_classes = made;
  return true;
}

// --- OSError with the module's message ---------------------------------------------------------------------------
//
// A failed file operation raises the OSError subclass Python picks for the error number (FileNotFoundError,
// PermissionError, ...) with errno, strerror and filename set, while str() stays the module's message, which is
// also the one argument. Python's own classes would render "[Errno 2] ...", so each gets a subclass of ours whose
// __str__ is BaseException's. Pickled, it comes back as the built-in class with the same attributes.

// (built-in class, its subclass), made on first use and kept for the life of the process.
std::vector<std::pair<PyObject*, PyObject*>> g_os_classes;

PyObject* os_error_reduce(PyObject* self, PyObject*) {
  PyObject* base = reinterpret_cast<PyObject*>(Py_TYPE(self)->tp_base);
  nb::object state = nb::steal(PyObject_GenericGetDict(self, nullptr));
  if (!state.is_valid()) return nullptr;
  nb::object copy = nb::steal(PyDict_Copy(state.ptr()));
  if (!copy.is_valid()) return nullptr;
  nb::object args = nb::steal(PyObject_GetAttrString(self, "args"));
  if (!args.is_valid() || PyDict_SetItemString(copy.ptr(), "args", args.ptr()) < 0) return nullptr;
  nb::object code = nb::steal(PyObject_GetAttrString(self, "errno"));
  nb::object text = nb::steal(PyObject_GetAttrString(self, "strerror"));
  nb::object filename = nb::steal(PyObject_GetAttrString(self, "filename"));
  if (!code.is_valid() || !text.is_valid() || !filename.is_valid()) return nullptr;
  return Py_BuildValue("(O(OOO)O)", base, code.ptr(), text.ptr(), filename.ptr(), copy.ptr());
}

PyMethodDef g_os_reduce_def{"__reduce__", &os_error_reduce, METH_NOARGS, nullptr};

// Our subclass of the built-in `base` (a borrowed reference), or nullptr with an exception set.
PyObject* os_subclass(PyObject* base) {
  for (const auto& [builtin, ours] : g_os_classes) {
    if (builtin == base) return ours;
  }
  const std::string name = std::string("velmo_yaml.") + reinterpret_cast<PyTypeObject*>(base)->tp_name;
  nb::object cls = nb::steal(PyErr_NewException(name.c_str(), base, nullptr));
  if (!cls.is_valid()) return nullptr;
  nb::object str = nb::steal(PyObject_GetAttrString(PyExc_BaseException, "__str__"));
  if (!str.is_valid() || PyObject_SetAttrString(cls.ptr(), "__str__", str.ptr()) < 0) return nullptr;
  nb::object reduce =
      nb::steal(PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), &g_os_reduce_def));
  if (!reduce.is_valid() || PyObject_SetAttrString(cls.ptr(), "__reduce__", reduce.ptr()) < 0) return nullptr;
  g_os_classes.emplace_back(base, cls.ptr());
  return cls.release().ptr();
}

// The OSError for `failure` whose str() is `message`, or nullptr with an exception set.
PyObject* make_os_error(const OsFailure& failure, PyObject* message) {
  nb::object code = nb::steal(PyLong_FromLong(failure.code));
  if (!code.is_valid()) return nullptr;
  const char* system_text = std::strerror(failure.code);
  nb::object text = nb::steal(PyUnicode_DecodeLocale(system_text, "surrogateescape"));
  nb::object filename = nb::steal(PyUnicode_DecodeUTF8(failure.filename.data(),
                                                       static_cast<Py_ssize_t>(failure.filename.size()), "replace"));
  if (!text.is_valid() || !filename.is_valid()) return nullptr;
  // Python picks the class by the error number; then ours is made with the same arguments.
  nb::object probe = nb::steal(PyObject_CallFunctionObjArgs(PyExc_OSError, code.ptr(), text.ptr(), nullptr));
  if (!probe.is_valid()) return nullptr;
  PyObject* cls = os_subclass(reinterpret_cast<PyObject*>(Py_TYPE(probe.ptr())));
  if (cls == nullptr) return nullptr;
  nb::object exc = nb::steal(PyObject_CallFunctionObjArgs(cls, code.ptr(), text.ptr(), filename.ptr(), nullptr));
  if (!exc.is_valid()) return nullptr;
  nb::object args = nb::steal(PyTuple_Pack(1, message));
  if (!args.is_valid() || PyObject_SetAttrString(exc.ptr(), "args", args.ptr()) < 0) return nullptr;
  return exc.release().ptr();
}

// Sets the place attributes of `exc` that the error has; false with an exception set on failure.
bool set_place(PyObject* exc, const Error& e) {
  if (const auto& place = e.place()) {
    const std::array<std::size_t, 3> values{place->line, place->column, place->offset};
    for (std::size_t i = 0; i < values.size(); ++i) {
      nb::object value = nb::steal(PyLong_FromSize_t(values[i]));
      if (!value.is_valid() || PyObject_SetAttrString(exc, kPlaceAttributes[i], value.ptr()) < 0) return false;
    }
  }
  if (const auto& document = e.document()) {
    nb::object value = nb::steal(PyLong_FromSize_t(*document));
    if (!value.is_valid() || PyObject_SetAttrString(exc, kPlaceAttributes[3], value.ptr()) < 0) return false;
  }
  return true;
}

}  // namespace

bool add_exception_classes(PyObject* module) {
  if (!create_classes()) return false;
  auto specs = own_class_specs();
  for (std::size_t i = 0; i < kOwnClassCount; ++i) {
    if (PyModule_AddObjectRef(module, specs[i].short_name, g_classes[i]) < 0) return false;
  }
  return true;
}

bool carries_place(PyObject* exc) {
  for (PyObject* cls : g_classes) {
    if (cls != nullptr && PyObject_TypeCheck(exc, reinterpret_cast<PyTypeObject*>(cls))) return true;
  }
  return false;
}

PyObject* exception_class(ErrorClass cls) {
  auto i = static_cast<std::size_t>(cls);
  if (i < kOwnClassCount) return g_classes[i];
  switch (cls) {
    case ErrorClass::KeyError: return PyExc_KeyError;
    case ErrorClass::IndexError: return PyExc_IndexError;
    case ErrorClass::ValueError: return PyExc_ValueError;
    case ErrorClass::OSError: return PyExc_OSError;
    case ErrorClass::TypeError: return PyExc_TypeError;
    default: return PyExc_RuntimeError;
  }
}

void set_pending(const Error& e) {
  std::string text = e.render();
  PyObject* message = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (message == nullptr) return;
  // Build the instance here so that every class, KeyError included, carries exactly the message as its one
  // argument.
  PyObject* exc = e.os_failure() ? make_os_error(*e.os_failure(), message)
                                 : PyObject_CallOneArg(exception_class(e.error_class()), message);
  Py_DECREF(message);
  if (exc == nullptr) return;
  if (!set_place(exc, e)) {
    Py_DECREF(exc);
    return;
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
  Py_DECREF(exc);
}

void note_document(PyObject* exc, std::size_t document) {
  if (!carries_place(exc)) return;
  PyObject* current = PyObject_GetAttrString(exc, "document");
  if (current == nullptr) {
    PyErr_Clear();
    return;
  }
  const bool unset = current == Py_None;
  Py_DECREF(current);
  if (!unset) return;
  PyObject* index = PyLong_FromSize_t(document);
  if (index == nullptr || PyObject_SetAttrString(exc, "document", index) < 0) PyErr_Clear();
  Py_XDECREF(index);
}

void note_pending_document(std::size_t document) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr) note_document(value, document);
  PyErr_Restore(type, value, traceback);
}

void raise(const Error& e) {
  set_pending(e);
  throw nanobind::python_error();
}

void raise(const LoadError& e, std::uint64_t max_depth) { raise(to_error(e, max_depth)); }

}  // namespace velmo::py
