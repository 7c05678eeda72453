/*
 * Turns a Python path argument into the core's Path, with one key segment per str and one index
 * segment per int, in the argument's order.
 */
#include "py/editing/path_args.hpp"

#include <string>

#include "args.hpp"
#include "convert/py_to_node.hpp"

namespace nb = nanobind;

namespace velmo::py {

Path segments_from_python(nb::handle obj, const char* param) {
  // A str is itself a sequence, so it is refused first; otherwise "ab" would become the two keys
  // "a" and "b".
  if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) {
    raise_argument_type(param, "a sequence of str and int", obj);
  }
  nb::object items = nb::steal(PySequence_Fast(obj.ptr(), "a path must be a sequence"));
  if (!items.is_valid()) throw nb::python_error();
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.ptr());
  PyObject** elements = PySequence_Fast_ITEMS(items.ptr());
  Path path;
  path.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* e = elements[i];
    if (PyUnicode_Check(e)) {
      path.push_back(Segment::key(std::string(utf8_of(e))));
    } else if (PyLong_Check(e)) {
      // bool passes PyLong_Check, so True becomes index 1. An int outside the long long range
      // raises OverflowError.
      const long long index = PyLong_AsLongLong(e);
      if (index == -1 && PyErr_Occurred()) throw nb::python_error();
      path.push_back(Segment::index(index));
    } else {
      raise(Error::fixed(ErrorClass::YamlEditError, "ValueError: segment must be str or int"));
    }
  }
  return path;
}

}  // namespace velmo::py
