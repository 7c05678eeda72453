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
#include "schema/schema_name.hpp"
#include "tape/event_tape.hpp"
#include "text/unicode.hpp"

namespace nb = nanobind;

namespace velmo::py {

SharedText source_copy(std::string_view text) {
  if (auto error = load::oversized_source(text)) raise(*error, 0);
  return SharedText::copy_of(text);
}

namespace {

void check_utf8(std::string_view bytes) {
  if (auto bad = text::find_utf8_error(bytes)) {
    std::string detail = bad->length == 0
                             ? "incomplete utf-8 byte sequence from index " + std::to_string(bad->index)
                             : "invalid utf-8 sequence of " + std::to_string(bad->length) + " bytes from index " +
                                   std::to_string(bad->index);
    raise(Error::keyed(ErrorClass::YamlParseError, "invalid-utf8", {{"detail", detail}}));
  }
}

SharedText checked_utf8(std::string_view bytes) {
  check_utf8(bytes);
  return source_copy(bytes);
}

[[noreturn]] void raise_not_str_or_bytes() { raise(Error::keyed(ErrorClass::YamlTypeError, "expected-str-or-bytes")); }

// Unix file reading with the OS error text kept for the message.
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

std::string_view utf8_of_str_or_bytes(nb::handle yaml, SharedText& copy) {
  PyObject* o = yaml.ptr();
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(o, &size);
    if (data == nullptr) throw nb::python_error();
    return {data, static_cast<std::size_t>(size)};
  }
  if (PyBytes_Check(o)) {
    const std::string_view bytes(PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o)));
    check_utf8(bytes);
    return bytes;
  }
  if (PyByteArray_Check(o)) {
    copy = checked_utf8({PyByteArray_AS_STRING(o), static_cast<std::size_t>(PyByteArray_GET_SIZE(o))});
    return copy.view();
  }
  if (!PySequence_Check(o)) raise_not_str_or_bytes();
  nb::object items = nb::steal(PySequence_Fast(o, ""));
  if (!items.is_valid()) {
    clear_ordinary_error();  // an interrupt while iterating goes on as it is
    raise_not_str_or_bytes();
  }
  Py_ssize_t n = PySequence_Fast_GET_SIZE(items.ptr());
  PyObject** raw = PySequence_Fast_ITEMS(items.ptr());
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!PyLong_Check(raw[i])) raise_not_str_or_bytes();
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(raw[i], &overflow);
    if (overflow != 0 || v < 0 || v > 255) raise_not_str_or_bytes();
    bytes.push_back(static_cast<char>(v));
  }
  copy = checked_utf8(bytes);
  return copy.view();
}

SharedText source_from_str_or_bytes(nb::handle yaml) {
  SharedText copy;
  const std::string_view text = utf8_of_str_or_bytes(yaml, copy);
  // Only inputs that may change were copied already; the rest are read in place and copied here.
  return copy.empty() ? source_copy(text) : copy;
}

std::optional<Error> read_text_file(std::string_view path, std::string& content) {
  FileReader reader{std::string(path)};
  std::string detail;
  if (!reader.read_all(content)) {
    detail = events::os_error_text(errno);
  } else if (!text::is_valid_utf8(content)) {
    detail = "stream did not contain valid UTF-8";
  } else {
    return std::nullopt;
  }
  return Error::keyed(ErrorClass::OSError, "file-read-error", {{"detail", detail}, {"path", path}});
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
                    const load::LoadOptions& options) {
  ConvertOptions convert;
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
    for (Node& root : roots) {
      apply_tag_handlers(root);
      out.append(value_of(root, schema, text, load_options));
    }
    return out;
  }
  Node root = load_one_released(source, load_options);
  apply_tag_handlers(root);
  return value_of(root, schema, text, load_options);
}

}  // namespace velmo::py
