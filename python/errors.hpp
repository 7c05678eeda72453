// The module's exception classes and the one conversion from the core's error values to Python exceptions.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>

#include "errors/error.hpp"
#include "errors/load_error.hpp"

namespace velmo::py {

// Creates the ten exception classes (once per process) and adds them to `module`. Returns false with a
// pending Python exception on failure.
bool add_exception_classes(PyObject* module);

// The class object for `cls` (a borrowed reference).
PyObject* exception_class(ErrorClass cls);

// Sets `e` as the pending Python exception: its class, and its message rendered now in the current language,
// as the one argument. The place the error names becomes the attributes line, column and offset, and its
// document `document`; an OSError with a system failure is of the class Python picks for the error number, with
// errno, strerror and filename set.
void set_pending(const Error& e);

// Whether `exc` is an instance of one of the module's own classes, which answer the place attributes.
bool carries_place(PyObject* exc);

// Sets the `document` attribute of `exc` (raised while one document of a stream was handled) when it is one of
// the module's own classes and names no document yet.
void note_document(PyObject* exc, std::size_t document);

// The same for the pending exception, if any.
void note_pending_document(std::size_t document);

// Runs `step`; an exception it raises names document `document`.
template <class Step>
decltype(auto) in_document(std::size_t document, Step&& step) {
  try {
    return step();
  } catch (nanobind::python_error& e) {
    note_document(e.value().ptr(), document);
    throw;
  }
}

// set_pending, then unwinds to the binding layer, which raises the pending exception.
[[noreturn]] void raise(const Error& e);
[[noreturn]] void raise(const LoadError& e, std::uint64_t max_depth);

}  // namespace velmo::py
