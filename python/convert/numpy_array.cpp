#include "convert/numpy_array.hpp"

#include <nanobind/nanobind.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "binding/pending_error.hpp"
#include "emit/format_float.hpp"

namespace nb = nanobind;

namespace velmo::py {

namespace {

// A type of a module that the program has already imported, or null; the module is never imported here.
PyObject* imported_type(const char* module_name, const char* type_name) {
  PyObject* module = PyImport_GetModule(nb::str(module_name).ptr());
  if (module == nullptr) {
    if (PyErr_Occurred()) clear_ordinary_error();
    return nullptr;
  }
  PyObject* found = PyObject_GetAttrString(module, type_name);
  Py_DECREF(module);
  if (found == nullptr || !PyType_Check(found)) {
    if (found == nullptr) clear_ordinary_error();
    Py_XDECREF(found);
    return nullptr;
  }
  return found;
}

// numpy.ndarray, once NumPy has been imported by the program; an array cannot exist before that, so the
// module is never imported here. Kept for the life of the process.
PyTypeObject* ndarray_type() {
  static PyObject* type = nullptr;
  if (type != nullptr) return reinterpret_cast<PyTypeObject*>(type);
  type = imported_type("numpy", "ndarray");
  return reinterpret_cast<PyTypeObject*>(type);
}

// numpy.ma.MaskedArray, once numpy.ma has been imported (a masked array cannot exist before that).
PyTypeObject* masked_array_type() {
  static PyObject* type = nullptr;
  if (type == nullptr) type = imported_type("numpy.ma", "MaskedArray");
  return reinterpret_cast<PyTypeObject*>(type);
}

// numpy.ma.getmaskarray: the mask of a masked array as a boolean array of the same shape.
PyObject* get_mask_array_function() {
  static PyObject* function = nullptr;
  if (function != nullptr) return function;
  PyObject* module = PyImport_GetModule(nb::str("numpy.ma").ptr());
  if (module == nullptr) {
    if (PyErr_Occurred()) clear_ordinary_error();
    return nullptr;
  }
  function = PyObject_GetAttrString(module, "getmaskarray");
  Py_DECREF(module);
  if (function == nullptr) clear_ordinary_error();
  return function;
}

enum class ElementKind : std::uint8_t { Bool, Signed, Unsigned, Float, Complex };

struct ElementType {
  ElementKind kind;
  std::size_t size;  // bytes of one element (of one part, for complex)
  bool swapped;      // stored in the other byte order than this machine's
};

// The element type named by a buffer's struct-module format ("<q", "d", "Zf", "?"), checked against its item
// size; nothing for every other format (structured, strings, objects, half and extended floats).
std::optional<ElementType> element_type(const char* format, Py_ssize_t itemsize) {
  if (format == nullptr) format = "B";
  std::string_view f(format);
  bool big = std::endian::native == std::endian::big;
  if (!f.empty() && (f[0] == '<' || f[0] == '>' || f[0] == '!' || f[0] == '=' || f[0] == '@')) {
    if (f[0] == '<') big = false;
    if (f[0] == '>' || f[0] == '!') big = true;
    f.remove_prefix(1);
  }
  const bool swapped = big != (std::endian::native == std::endian::big);
  const auto size = static_cast<std::size_t>(itemsize);
  auto integer_size_ok = [&] { return size == 1 || size == 2 || size == 4 || size == 8; };
  if (f.size() == 1) {
    switch (f[0]) {
      case '?':
        if (size == 1) return ElementType{ElementKind::Bool, 1, false};
        return std::nullopt;
      case 'b': case 'h': case 'i': case 'l': case 'q': case 'n':
        if (integer_size_ok()) return ElementType{ElementKind::Signed, size, swapped};
        return std::nullopt;
      case 'B': case 'H': case 'I': case 'L': case 'Q': case 'N':
        if (integer_size_ok()) return ElementType{ElementKind::Unsigned, size, swapped};
        return std::nullopt;
      case 'f':
        if (size == 4) return ElementType{ElementKind::Float, 4, swapped};
        return std::nullopt;
      case 'd':
        if (size == 8) return ElementType{ElementKind::Float, 8, swapped};
        return std::nullopt;
      default: return std::nullopt;
    }
  }
  if (f == "Zf" && size == 8) return ElementType{ElementKind::Complex, 4, swapped};
  if (f == "Zd" && size == 16) return ElementType{ElementKind::Complex, 8, swapped};
  return std::nullopt;
}

template <class T>
T load(const char* p, bool swapped) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, p, sizeof(T));
  if (swapped) {
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
  }
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

template <class Int>
void append_integer(std::string& out, Int value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void append_element(std::string& out, const char* p, const ElementType& t) {
  switch (t.kind) {
    case ElementKind::Bool:
      out += *p != 0 ? "true" : "false";
      return;
    case ElementKind::Signed:
      switch (t.size) {
        case 1: return append_integer(out, load<std::int8_t>(p, false));
        case 2: return append_integer(out, load<std::int16_t>(p, t.swapped));
        case 4: return append_integer(out, load<std::int32_t>(p, t.swapped));
        default: return append_integer(out, load<std::int64_t>(p, t.swapped));
      }
    case ElementKind::Unsigned:
      switch (t.size) {
        case 1: return append_integer(out, load<std::uint8_t>(p, false));
        case 2: return append_integer(out, load<std::uint16_t>(p, t.swapped));
        case 4: return append_integer(out, load<std::uint32_t>(p, t.swapped));
        default: return append_integer(out, load<std::uint64_t>(p, t.swapped));
      }
    case ElementKind::Float:
      if (t.size == 4) return append_float_element(out, load<float>(p, t.swapped));
      return append_float_element(out, load<double>(p, t.swapped));
    case ElementKind::Complex:
      if (t.size == 4) {
        return append_complex_element(out, load<float>(p, t.swapped), load<float>(p + 4, t.swapped));
      }
      return append_complex_element(out, load<double>(p, t.swapped), load<double>(p + 8, t.swapped));
  }
}

// Byte offset of the element at `index` (or of the n-th one, for a buffer without strides: contiguous).
Py_ssize_t element_offset(const Py_buffer& view, const std::vector<Py_ssize_t>& index, std::size_t n) {
  if (view.strides == nullptr) return static_cast<Py_ssize_t>(n) * view.itemsize;
  Py_ssize_t offset = 0;
  for (std::size_t d = 0; d < index.size(); ++d) offset += index[d] * view.strides[d];
  return offset;
}

// The array's elements in row-major order, each a plain scalar (null where `mask`, a boolean array of the same
// shape, is set), cut into one nested sequence per dimension.
Node array_tree(const Py_buffer& view, const ElementType& type, std::size_t count, const Py_buffer* mask) {
  const auto ndim = static_cast<std::size_t>(view.ndim);
  NodeList level;
  level.reserve(count);
  std::vector<Py_ssize_t> index(ndim, 0);
  std::string text;
  const char* base = static_cast<const char*>(view.buf);
  for (std::size_t n = 0; n < count; ++n) {
    if (mask != nullptr && static_cast<const char*>(mask->buf)[element_offset(*mask, index, n)] != 0) {
      level.push_back(Node::null());
    } else {
      text.clear();
      append_element(text, base + element_offset(view, index, n), type);
      level.push_back(Node::scalar(SharedText::copy_of(text)));
    }
    for (std::size_t d = ndim; d-- > 0;) {  // next index, last dimension fastest
      if (++index[d] < view.shape[d]) break;
      index[d] = 0;
    }
  }
  for (std::size_t d = ndim; d-- > 1;) {
    const auto group = static_cast<std::size_t>(view.shape[d]);
    NodeList outer;
    outer.reserve(level.size() / group);
    for (std::size_t start = 0; start < level.size(); start += group) {
      Node seq = Node::sequence();
      NodeList& items = seq.items();
      items.reserve(group);
      for (std::size_t k = 0; k < group; ++k) items.push_back(std::move(level[start + k]));
      outer.push_back(std::move(seq));
    }
    level = std::move(outer);
  }
  Node root = Node::sequence();
  root.items() = std::move(level);
  return root;
}

}  // namespace

namespace {

// A buffer view, released when it goes.
class BufferView {
 public:
  BufferView() = default;
  BufferView(const BufferView&) = delete;
  BufferView& operator=(const BufferView&) = delete;
  ~BufferView() {
    if (held_) PyBuffer_Release(&view_);
  }

  // False, with no exception left, when `obj` exports no such buffer (datetime arrays export none).
  bool get(PyObject* obj) {
    if (PyObject_GetBuffer(obj, &view_, PyBUF_RECORDS_RO) != 0) {
      clear_ordinary_error();
      return false;
    }
    held_ = true;
    return true;
  }
  const Py_buffer& operator*() const { return view_; }
  const Py_buffer* operator->() const { return &view_; }

 private:
  Py_buffer view_{};
  bool held_ = false;
};

bool is_masked_array(PyObject* obj) {
  PyTypeObject* masked = masked_array_type();
  return masked != nullptr && PyObject_TypeCheck(obj, masked);
}

// The mask of a masked array, as a boolean array of the array's shape.
nb::object mask_of(PyObject* obj) {
  PyObject* function = get_mask_array_function();
  if (function == nullptr) return {};
  nb::object mask = nb::steal(PyObject_CallOneArg(function, obj));
  if (!mask.is_valid()) throw nb::python_error();
  return mask;
}

// A zero-size array keeps its dimensions up to the first empty one, as tolist() does: shape (2, 0) is two
// empty sequences, shape (0, 3) one.
Node empty_array_tree(const Py_ssize_t* shape, int ndim) {
  Node root = Node::sequence();
  if (ndim > 1 && shape[0] > 0) {
    const Node inner = empty_array_tree(shape + 1, ndim - 1);
    NodeList& items = root.items();
    items.reserve(static_cast<std::size_t>(shape[0]));
    for (Py_ssize_t i = 0; i < shape[0]; ++i) items.push_back(inner);
  }
  return root;
}

}  // namespace

std::optional<Node> array_to_node(PyObject* obj) {
  PyTypeObject* ndarray = ndarray_type();
  if (ndarray == nullptr || !PyObject_TypeCheck(obj, ndarray)) return std::nullopt;
  BufferView view;
  if (!view.get(obj)) return std::nullopt;
  if (view->ndim < 1 || view->shape == nullptr) return std::nullopt;
  std::size_t count = 1;
  for (int d = 0; d < view->ndim; ++d) count *= static_cast<std::size_t>(view->shape[d]);
  if (count == 0) return empty_array_tree(view->shape, view->ndim);
  const std::optional<ElementType> type = element_type(view->format, view->itemsize);
  if (!type) return std::nullopt;
  // A masked array's data under its masked elements is arbitrary: those elements are written as null.
  nb::object mask;
  BufferView mask_view;
  if (is_masked_array(obj)) {
    mask = mask_of(obj);
    const bool usable = mask.is_valid() && mask_view.get(mask.ptr()) && mask_view->ndim == view->ndim &&
                        mask_view->itemsize == 1 &&
                        std::equal(view->shape, view->shape + view->ndim, mask_view->shape);
    if (!usable) return std::nullopt;
  }
  const Py_buffer* mask_buffer = mask.is_valid() ? &*mask_view : nullptr;
  nb::gil_scoped_release unlocked;
  return array_tree(*view, *type, count, mask_buffer);
}

NumpyScalar numpy_scalar(PyObject* obj) {
  const char* name = Py_TYPE(obj)->tp_name;
  const bool complex_type = std::strncmp(name, "numpy.c", 7) == 0;  // complex64, complex128, clongdouble
  if (!complex_type) {
    PyTypeObject* ndarray = ndarray_type();
    if (ndarray == nullptr || !PyObject_TypeCheck(obj, ndarray)) return NumpyScalar::None;
  }
  BufferView view;
  if (!view.get(obj) || view->ndim != 0) return NumpyScalar::None;
  if (!complex_type && is_masked_array(obj)) {
    nb::object mask = mask_of(obj);
    BufferView mask_view;
    if (mask.is_valid() && mask_view.get(mask.ptr()) && mask_view->ndim == 0 && mask_view->itemsize == 1 &&
        *static_cast<const char*>(mask_view->buf) != 0) {
      return NumpyScalar::Masked;
    }
  }
  const char* format = view->format != nullptr ? view->format : "B";
  if (*format == '<' || *format == '>' || *format == '=' || *format == '!' || *format == '@') ++format;
  if (format[0] != 'Z') return NumpyScalar::None;
  const std::optional<ElementType> type = element_type(view->format, view->itemsize);
  return type && type->kind == ElementKind::Complex ? NumpyScalar::Complex : NumpyScalar::Unsupported;
}

bool append_numpy_complex(std::string& out, PyObject* obj) {
  BufferView view;
  if (!view.get(obj) || view->ndim != 0) return false;
  const std::optional<ElementType> type = element_type(view->format, view->itemsize);
  if (!type || type->kind != ElementKind::Complex) return false;
  append_element(out, static_cast<const char*>(view->buf), *type);
  return true;
}

}  // namespace velmo::py
