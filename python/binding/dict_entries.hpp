// Walking a dict whose values run Python code (handlers, __repr__, conversions) that may change it.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

namespace velmo::py {

[[noreturn]] inline void raise_runtime_error(const char* message) {
  PyErr_SetString(PyExc_RuntimeError, message);
  throw nanobind::python_error();
}

// Calls `body(key, value)` for each entry, in the dict's order, holding the key and the value while `body` runs,
// and stops with the interpreter's own messages when code run meanwhile changes the dict.
template <class Body>
void for_each_entry(PyObject* dict, Body&& body) {
  const Py_ssize_t size = PyDict_GET_SIZE(dict);
  Py_ssize_t pos = 0;
  Py_ssize_t seen = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    if (seen++ == size) raise_runtime_error("dictionary keys changed during iteration");
    const nanobind::object key_ref = nanobind::borrow(key);
    const nanobind::object value_ref = nanobind::borrow(value);
    body(key, value);
    if (PyDict_GET_SIZE(dict) != size) raise_runtime_error("dictionary changed size during iteration");
  }
}

}  // namespace velmo::py
