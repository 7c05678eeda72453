// What to do with an exception that user code left pending where a failure only means "not of this kind".
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

namespace velmo::py {

// Clears the pending exception when it is an ordinary one (an Exception). KeyboardInterrupt, SystemExit,
// GeneratorExit and every other BaseException that is not an Exception are asking the program to stop, so
// they are thrown on unchanged instead of being read as a failed test or turned into one of our errors.
inline void clear_ordinary_error() {
  if (!PyErr_ExceptionMatches(PyExc_Exception)) throw nanobind::python_error();
  PyErr_Clear();
}

// True when the pending exception must be thrown on as it is (see clear_ordinary_error).
inline bool pending_error_is_fatal() noexcept { return !PyErr_ExceptionMatches(PyExc_Exception); }

}  // namespace velmo::py
