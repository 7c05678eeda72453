/*
 * Turns Python argument objects into C++ values for the bindings. Each converter first checks the
 * exact Python type and, on a mismatch, calls raise_argument_type, which sets a TypeError naming
 * the parameter, the expected type and the received type. It then throws nanobind::python_error so
 * the error reaches the caller. Any Python API call that fails leaves its exception set and is
 * rethrown the same way.
 */
#include "args.hpp"

#include <cstring>

#include "errors.hpp"

namespace velmo::py {

void raise_argument_type(const char* param, const char* expected, nanobind::handle got) {
  // %.200s cuts the received type's name to at most 200 characters in the message.
  PyErr_Format(PyExc_TypeError, "argument '%s' must be %s, not %.200s", param, expected, Py_TYPE(got.ptr())->tp_name);
  throw nanobind::python_error();
}

std::string_view to_str(nanobind::handle obj, const char* param) {
  if (!PyUnicode_Check(obj.ptr())) raise_argument_type(param, "str", obj);
  Py_ssize_t size = 0;
  // A str that cannot be encoded as UTF-8 (a lone surrogate) makes this return null with an
  // exception already set; otherwise the buffer belongs to the str object.
  const char* data = PyUnicode_AsUTF8AndSize(obj.ptr(), &size);
  if (data == nullptr) throw nanobind::python_error();
  return {data, static_cast<std::size_t>(size)};
}

std::string_view to_read_path(nanobind::handle obj, const char* param) {
  const std::string_view path = to_str(obj, param);
  if (path.find('\0') != std::string_view::npos) {
    raise(Error::keyed(ErrorClass::OSError, "file-read-error",
                       {{"detail", "file name contained an unexpected NUL byte"}, {"path", path}}));
  }
  return path;
}

bool to_bool(nanobind::handle obj, const char* param) {
  PyObject* o = obj.ptr();
  if (o == Py_True) return true;
  if (o == Py_False) return false;
  const char* type_name = Py_TYPE(o)->tp_name;
  // Both spellings of NumPy's boolean type name are accepted, matched by name so that NumPy never
  // has to be imported.
  if (std::strcmp(type_name, "numpy.bool") == 0 || std::strcmp(type_name, "numpy.bool_") == 0) {
    int truth = PyObject_IsTrue(o);
    if (truth < 0) throw nanobind::python_error();
    return truth != 0;
  }
  // raise_argument_type never returns, so the function needs no return statement here.
  raise_argument_type(param, "bool", obj);
}

std::uint64_t to_unsigned(nanobind::handle obj, const char* param) {
  PyObject* o = obj.ptr();
  nanobind::object index;
  if (!PyLong_Check(o)) {
    // Integer-like objects (NumPy integers) convert through __index__; floats and the rest do not.
    if (!PyIndex_Check(o)) raise_argument_type(param, "int", obj);
    // steal takes ownership of the new reference, so `index` keeps the converted int alive while
    // `o` points to it.
    index = nanobind::steal(PyNumber_Index(o));
    if (!index.is_valid()) throw nanobind::python_error();
    o = index.ptr();
  }
  unsigned long long v = PyLong_AsUnsignedLongLong(o);
  // All ones is both a valid result and the error sentinel, so only a pending exception marks
  // failure; a negative value sets OverflowError.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw nanobind::python_error();
  return v;
}

}  // namespace velmo::py
