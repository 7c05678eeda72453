#include "py/load_common.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <variant>

#include "binding/pending_error.hpp"
#include "convert/tape_to_python.hpp"
#include "convert/tree_to_python.hpp"
#include "errors.hpp"
#include "events/chunked_input.hpp"
#include "registries/tag_registry.hpp"
#include "registries/type_registry.hpp"
#include "schema/schema_name.hpp"
#include "tape/event_tape.hpp"
#include "text/encoding.hpp"
#include "text/unicode.hpp"

namespace nb = nanobind;

namespace velmo::py {

SharedText source_copy(std::string_view text) {
  if (auto error = load::oversized_source(text)) raise(*error, 0);
  return SharedText::copy_of(text);
}

namespace {

// Raises YamlParseError for the first wrong sequence of `bytes`, if any, placed after the text before it.
void check_utf8(std::string_view bytes) {
  if (auto bad = text::find_utf8_error(bytes)) {
    std::string detail = bad->length == 0
                             ? "incomplete utf-8 byte sequence from index " + std::to_string(bad->index)
                             : "invalid utf-8 sequence of " + std::to_string(bad->length) + " bytes from index " +
                                   std::to_string(bad->index);
    raise(Error::keyed(ErrorClass::YamlParseError, "invalid-utf8", {{"detail", detail}})
              .at(place_at(bytes, bad->index)));
  }
}

[[noreturn]] void raise_not_str_or_bytes() { raise(Error::keyed(ErrorClass::YamlTypeError, "expected-str-or-bytes")); }

// `bytes` as UTF-8 text: the bytes themselves when they are UTF-8 (checked), else their UTF-16 or UTF-32
// decoded into `decoded`. Raises YamlParseError, placed in the text, when they are not valid in their encoding.
std::string_view decode_bytes(std::string_view bytes, std::string& decoded) {
  const text::Encoding encoding = text::detect_encoding(bytes.substr(0, text::kEncodingHeadSize));
  if (encoding == text::Encoding::Utf8) {
    check_utf8(bytes);
    return bytes;
  }
  std::string out;
  if (auto bad = text::decode_wide(bytes, encoding, out)) {
    raise(Error::keyed(ErrorClass::YamlParseError, "invalid-encoding",
                       {{"encoding", text::encoding_name(encoding)},
                        {"detail", bad->detail + " from index " + std::to_string(bad->index)}})
              .at(place_at(out, out.size())));
  }
  decoded = std::move(out);
  return decoded;
}

// The bytes of a bytes-like object (the buffer protocol, contiguous) appended to `out`; false when it is none.
bool append_buffer(PyObject* o, std::string& out) {
  if (!PyObject_CheckBuffer(o)) return false;
  Py_buffer view;
  if (PyObject_GetBuffer(o, &view, PyBUF_SIMPLE) != 0) {
    clear_ordinary_error();  // not contiguous: read as a sequence instead
    return false;
  }
  out.append(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
  PyBuffer_Release(&view);
  return true;
}

// The bound read method of a file object, or nothing when `o` has none.
std::optional<nb::object> read_method(PyObject* o) {
  PyObject* read = PyObject_GetAttrString(o, "read");
  if (read == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
    PyErr_Clear();
    return std::nullopt;
  }
  return nb::steal(read);
}

constexpr Py_ssize_t kReadChunk = 65536;

[[noreturn]] void raise_not_text_read() {
  raise(Error::fixed(ErrorClass::YamlTypeError, "Expected str or bytes from file object read()"));
}

// Everything `read` gives, read(65536) at a time until it gives an empty piece, appended to `out`. True when the
// pieces were str (whose UTF-8 is appended), false when they were bytes-like. An exception of read() itself goes
// on as it is.
bool read_all(const nb::object& read, std::string& out) {
  nb::object size = nb::steal(PyLong_FromSsize_t(kReadChunk));
  if (!size.is_valid()) throw nb::python_error();
  std::optional<bool> text;
  for (;;) {
    nb::object piece = nb::steal(PyObject_CallOneArg(read.ptr(), size.ptr()));
    if (!piece.is_valid()) throw nb::python_error();
    const std::size_t before = out.size();
    if (PyUnicode_Check(piece.ptr())) {
      if (text == false) raise_not_text_read();
      text = true;
      Py_ssize_t n = 0;
      const char* data = PyUnicode_AsUTF8AndSize(piece.ptr(), &n);
      if (data == nullptr) throw nb::python_error();
      out.append(data, static_cast<std::size_t>(n));
    } else {
      if (text == true || !append_buffer(piece.ptr(), out)) raise_not_text_read();
      text = false;
    }
    if (out.size() == before) break;
  }
  return text.value_or(false);
}

// The byte values of a sequence of integers 0..255 appended to `out`; YamlTypeError for anything else.
void append_byte_values(PyObject* o, std::string& out) {
  if (!PySequence_Check(o)) raise_not_str_or_bytes();
  nb::object items = nb::steal(PySequence_Fast(o, ""));
  if (!items.is_valid()) {
    clear_ordinary_error();  // an interrupt while iterating goes on as it is
    raise_not_str_or_bytes();
  }
  Py_ssize_t n = PySequence_Fast_GET_SIZE(items.ptr());
  PyObject** raw = PySequence_Fast_ITEMS(items.ptr());
  out.reserve(out.size() + static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!PyLong_Check(raw[i])) raise_not_str_or_bytes();
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(raw[i], &overflow);
    if (overflow != 0 || v < 0 || v > 255) raise_not_str_or_bytes();
    out.push_back(static_cast<char>(v));
  }
}

// Unix file reading with the system's error number kept for the exception.
class FileReader {
 public:
  explicit FileReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // The whole content, or false with errno set.
  bool read_all(std::string& out) {
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) return true;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

}  // namespace

std::string_view input_text(nb::handle yaml, std::string& storage) {
  PyObject* o = yaml.ptr();
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(o, &size);
    if (data == nullptr) throw nb::python_error();
    return {data, static_cast<std::size_t>(size)};
  }
  return decoded_input(yaml, storage);
}

std::string_view decoded_input(nb::handle yaml, std::string& storage) {
  PyObject* o = yaml.ptr();
  // A bytes object cannot change: read in place unless it needs decoding.
  if (PyBytes_Check(o)) {
    return decode_bytes({PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o))}, storage);
  }
  std::string bytes;
  if (!append_buffer(o, bytes)) {
    if (std::optional<nb::object> read = read_method(o)) {
      if (read_all(*read, bytes)) {
        storage = std::move(bytes);
        return storage;
      }
    } else {
      append_byte_values(o, bytes);
    }
  }
  std::string decoded;
  const std::string_view text = decode_bytes(bytes, decoded);
  storage = text.data() == bytes.data() ? std::move(bytes) : std::move(decoded);
  return storage;
}

std::string_view utf8_of_str_or_bytes(nb::handle yaml, SharedText& copy) {
  std::string storage;
  const std::string_view text = input_text(yaml, storage);
  // Read in place from a str or bytes object; anything else was read into `storage`.
  if (text.data() != storage.data() || storage.empty()) return text;
  copy = source_copy(storage);
  return copy.view();
}

SharedText source_from_input(nb::handle yaml) {
  std::string storage;
  return source_copy(input_text(yaml, storage));
}

// Decodes `content`, a file's bytes, to UTF-8 in place; the failure's detail when it is not valid in its encoding.
std::optional<std::string> decode_file_text(std::string& content) {
  const text::Encoding encoding = text::detect_encoding(std::string_view(content).substr(0, text::kEncodingHeadSize));
  if (encoding == text::Encoding::Utf8) {
    if (text::is_valid_utf8(content)) return std::nullopt;
  } else {
    std::string decoded;
    if (!text::decode_wide(content, encoding, decoded)) {
      content = std::move(decoded);
      return std::nullopt;
    }
  }
  return "stream did not contain valid " + std::string(text::encoding_name(encoding));
}

int read_file_bytes(std::string_view path, std::string& content) {
  FileReader reader{std::string(path)};
  if (reader.read_all(content)) return 0;
  return errno;
}

std::optional<Error> read_text_file(std::string_view path, std::string& content) {
  if (const int code = read_file_bytes(path, content)) {
    return Error::keyed(ErrorClass::OSError, "file-read-error",
                        {{"detail", events::os_error_text(code)}, {"path", path}})
        .os_failure(code, path);
  }
  if (auto detail = decode_file_text(content)) {
    return Error::keyed(ErrorClass::OSError, "file-read-error", {{"detail", *detail}, {"path", path}});
  }
  return std::nullopt;
}

SharedText source_from_file(std::string_view path) {
  std::string content;
  if (auto error = read_text_file(path, content)) raise(*error);
  return source_copy(content);
}

SchemaHandle schema_from_name(std::string_view name) {
  SchemaNameResult r = resolve_schema_name(name);
  if (auto* e = std::get_if<Error>(&r)) raise(*e);
  return std::get<SchemaHandle>(std::move(r));
}

Node load_one_released(const SharedText& source, const load::LoadOptions& options) {
  load::LoadOneResult r;
  {
    nb::gil_scoped_release unlocked;
    r = load::load_one(source, options);
  }
  if (auto* e = std::get_if<LoadError>(&r)) raise(*e, options.max_depth);
  return std::get<Node>(std::move(r));
}

std::vector<Node> load_all_released(const SharedText& source, const load::LoadOptions& options) {
  load::LoadAllResult r;
  {
    nb::gil_scoped_release unlocked;
    r = load::load_all(source, options);
  }
  if (auto* e = std::get_if<LoadError>(&r)) raise(*e, options.max_depth);
  return std::get<std::vector<Node>>(std::move(r));
}

nb::object value_of(const Node& root, const SchemaHandle& schema, std::string_view text,
                    const load::LoadOptions& options, std::optional<std::size_t> document) {
  ConvertOptions convert;
  convert.document = document;
  convert.anchor_root = &root;  // walked for anchors only once an alias is met
  convert.max_depth = options.max_depth;
  convert.check_duplicate_keys = !options.allow_duplicate_keys;
  convert.source = text;
  PyObject* o = tree_to_python(root, schema, convert);
  if (o == nullptr) throw nb::python_error();
  return nb::steal(o);
}

}  // namespace velmo::py

namespace velmo::py {
namespace {

// Most streams are plain data: they go from the parser onto an event tape and from there straight to values.
// Returns nothing when the stream needs the tree (merge keys, aliases, keys that meet in one dict, a text that
// its tag refuses, ...).
std::optional<nb::object> load_values_from_tape(std::string_view text, const SchemaHandle& schema,
                                                const load::LoadOptions& options, bool all_documents) {
  // The tape keeps no tags of collections, which mapping and sequence custom types are looked up by.
  if (custom_collection_types_registered()) return std::nullopt;
  tape::TapeLease tape;
  tape::EventTape::Outcome outcome;
  {
    nb::gil_scoped_release unlocked;
    outcome = tape->record(text, options.max_depth, options.single_document);
  }
  if (outcome == tape::EventTape::Outcome::Failed) raise(*tape->error(), options.max_depth);
  if (outcome == tape::EventTape::Outcome::NeedsTree) return std::nullopt;
  bool needs_tree = false;
  PyObject* docs = tape_documents_to_python(*tape, schema, &needs_tree);
  if (docs == nullptr) {
    if (needs_tree) return std::nullopt;
    throw nb::python_error();
  }
  nb::list documents = nb::steal<nb::list>(docs);
  if (all_documents) return documents;
  // The recording refused a second document.
  return PyList_GET_SIZE(docs) == 0 ? nb::none() : nb::borrow(PyList_GET_ITEM(docs, 0));
}

}  // namespace

nb::object load_values(std::string_view text, const SchemaHandle& schema, const load::LoadOptions& options,
                       bool all_documents) {
  if (text::trim_white_space(text).empty()) return all_documents ? nb::object(nb::list()) : nb::none();
  load::LoadOptions load_options = options;
  load_options.single_document = !all_documents;
  // Tag handlers rewrite the texts of the tree. (Custom types apply on either road.)
  if (!tag_handlers_registered()) {
    if (auto values = load_values_from_tape(text, schema, load_options, all_documents)) return *values;
  }
  SharedText source = source_copy(text);
  if (all_documents) {
    std::vector<Node> roots = load_all_released(source, load_options);
    nb::list out;
    for (std::size_t i = 0; i < roots.size(); ++i) {
      in_document(i, [&] { apply_tag_handlers(roots[i], text); });
      out.append(value_of(roots[i], schema, text, load_options, i));
    }
    return out;
  }
  Node root = load_one_released(source, load_options);
  apply_tag_handlers(root, text);
  return value_of(root, schema, text, load_options);
}

nb::object load_input_values(nb::handle yaml, const SchemaHandle& schema, const load::LoadOptions& options,
                             bool all_documents) {
  std::string storage;
  return load_values(input_text(yaml, storage), schema, options, all_documents);
}

}  // namespace velmo::py
