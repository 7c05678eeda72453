/*
 * Feeds the parser from a Python file object. Each read_chunk takes the interpreter lock, calls
 * read(kChunkSize) and appends the result's bytes to the parser's buffer through append_data. A
 * failed read becomes the message the parser reports. A fatal exception is instead kept in stop_,
 * where take_stop hands it to the caller. An ordinary exception is turned into text by
 * describe_pending_exception and cleared.
 */
#include "py/stream/file_object_input.hpp"

#include <string_view>

#include "binding/pending_error.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

// "<type qualname>: <str(exc)>" for the exception now pending, which this clears.
std::string describe_pending_exception() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // Normalizing makes `value` an exception instance, which str() is then called on. The three
  // owned objects below release the fetched references on every return.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  const nb::object owned_type = nb::steal(type);
  const nb::object owned_value = nb::steal(value);
  const nb::object owned_traceback = nb::steal(traceback);

  std::string out;
  // If the qualname cannot be had, `out` stays empty. The PyErr_Clear below drops whatever error
  // that lookup left.
  if (PyObject* name = PyType_GetQualName(reinterpret_cast<PyTypeObject*>(type))) {
    if (const char* text = PyUnicode_AsUTF8(name)) out = text;
    Py_DECREF(name);
  }
  PyErr_Clear();
  out += ": ";
  PyObject* str = value != nullptr ? PyObject_Str(value) : nullptr;
  const char* text = str != nullptr ? PyUnicode_AsUTF8(str) : nullptr;
  if (text != nullptr) {
    out += text;
  } else {
    PyErr_Clear();
    out += "<exception str() failed>";
  }
  Py_XDECREF(str);
  return out;
}

// Appends the bytes of `data` (bytes-like, else str as UTF-8) to `buffer`; false when it is neither.
bool append_data(PyObject* data, std::string& buffer) {
  if (PyBytes_Check(data)) {
    buffer.append(PyBytes_AS_STRING(data), static_cast<std::size_t>(PyBytes_GET_SIZE(data)));
    return true;
  }
  if (PyByteArray_Check(data)) {
    buffer.append(PyByteArray_AS_STRING(data), static_cast<std::size_t>(PyByteArray_GET_SIZE(data)));
    return true;
  }
  if (PyObject_CheckBuffer(data)) {
    Py_buffer view;
    // Only one-byte items are taken. For example, array('i', [1]) has itemsize 4, so it falls
    // through to the later checks and, being a sequence, goes through the byte-value path.
    if (PyObject_GetBuffer(data, &view, PyBUF_C_CONTIGUOUS) == 0) {
      const bool bytes = view.itemsize == 1;
      if (bytes) buffer.append(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
      PyBuffer_Release(&view);
      if (bytes) return true;
    } else {
      PyErr_Clear();
    }
  }
  if (PyUnicode_Check(data)) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(data, &size);
    if (text == nullptr) {
      PyErr_Clear();  // lone surrogates
      return false;
    }
    buffer.append(text, static_cast<std::size_t>(size));
    return true;
  }
  // A sequence of byte values, such as a list of ints.
  if (!PySequence_Check(data)) return false;
  const nb::object items = nb::steal(PySequence_Fast(data, ""));
  if (!items.is_valid()) {
    PyErr_Clear();
    return false;
  }
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.ptr());
  PyObject** raw = PySequence_Fast_ITEMS(items.ptr());
  // Records where this call's bytes begin, so that a bad item undoes the whole append. For
  // example, [1, 300] leaves the buffer as it was and returns false. A non-int item gives -1 and
  // is rejected the same way.
  const std::size_t start = buffer.size();
  for (Py_ssize_t i = 0; i < n; ++i) {
    int overflow = 0;
    const long v = PyLong_Check(raw[i]) ? PyLong_AsLongAndOverflow(raw[i], &overflow) : -1;
    if (overflow != 0 || v < 0 || v > 255) {
      buffer.resize(start);
      return false;
    }
    buffer.push_back(static_cast<char>(v));
  }
  return true;
}

}  // namespace

std::optional<std::string> FileObjectInput::read_chunk(std::string& buffer) {
  const nb::gil_scoped_acquire locked;
  // A null result means read raised. The pending exception is then either kept in stop_ or cleared
  // into the message.
  PyObject* data = PyObject_CallOneArg(read_.ptr(), nb::int_(kChunkSize).ptr());
  if (data == nullptr) {
    if (pending_error_is_fatal()) {
      // The parser sees only a generic message, while the real exception waits in stop_ for
      // take_stop.
      stop_.emplace();  // takes the pending exception
      return std::string("file read interrupted");
    }
    return "file read failed: " + describe_pending_exception();
  }
  // A text file's str is text already: its first characters tell no encoding.
  if (PyUnicode_Check(data)) input_is_utf8();
  const bool converted = append_data(data, buffer);
  Py_DECREF(data);
  // Anything append_data refuses, such as None or a str with lone surrogates, ends the parse with
  // this message.
  if (!converted) return std::string("Expected str or bytes from file object read()");
  return std::nullopt;
}

}  // namespace velmo::py
