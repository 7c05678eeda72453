#include "py/stream/yaml_stream.hpp"

#include <optional>
#include <string>
#include <utility>

#include "binding/callable.hpp"
#include "binding/native_type.hpp"
#include "errors.hpp"
#include "errors/load_error.hpp"
#include "events/parser.hpp"
#include "load/load.hpp"
#include "py/stream/event_records.hpp"
#include "py/stream/file_object_input.hpp"
#include "sync/borrow_flag.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

struct YamlStream {
  explicit YamlStream(std::unique_ptr<events::ChunkedInput> source)
      : input(std::move(source)), slot(std::make_shared<events::StreamErrorSlot>()) {
    input->attach(slot);
    file_object = dynamic_cast<FileObjectInput*>(input.get());
    parser.emplace(*input);
  }

  // Drops the parser before its input; a file object's reference goes with the input (lock held).
  void close() noexcept {
    finished = true;
    parser.reset();
    file_object = nullptr;
    input.reset();
  }

  std::unique_ptr<events::ChunkedInput> input;
  std::optional<events::Parser> parser;  // over *input
  std::shared_ptr<events::StreamErrorSlot> slot;
  FileObjectInput* file_object = nullptr;  // *input, when it reads a Python file object
  // The event __next__ is delivering, read in place: its views hold until the parser's next call.
  events::Event event;
  std::string tag;  // its rendered tag
  std::optional<LoadError> pending_error;  // raised by the next __next__
  std::size_t documents_ended = 0;         // read so far: the index of the document being read
  bool finished = false;
  bool deleted = false;
  BorrowFlag borrow;
};

using StreamObject = NativeInstance<YamlStream>;

YamlStream& stream_of(PyObject* self) { return *reinterpret_cast<StreamObject*>(self)->value; }

// Borrows for the length of one call; a conflicting borrow fails at once.
class Exclusive {
 public:
  explicit Exclusive(YamlStream& s) : flag_(s.borrow) {
    if (!flag_.try_exclude()) raise(Error::fixed(ErrorClass::RuntimeError, "Already borrowed"));
  }
  ~Exclusive() { flag_.unexclude(); }
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;

 private:
  BorrowFlag& flag_;
};

class Shared {
 public:
  explicit Shared(YamlStream& s) : flag_(s.borrow) {
    if (!flag_.try_share()) raise(Error::fixed(ErrorClass::RuntimeError, "Already mutably borrowed"));
  }
  ~Shared() { flag_.unshare(); }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

 private:
  BorrowFlag& flag_;
};

// Reads the next non-comment event into s.event; false at the end of the stream or on failure (then
// pending_error). Runs without the interpreter lock.
bool advance(YamlStream& s) {
  events::Parser& parser = *s.parser;
  if (!parser.finished()) {
    while (parser.next(s.event)) {
      if (s.event.type == events::EventType::DocumentEnd) ++s.documents_ended;
      if (s.event.type != events::EventType::Comment) return true;
    }
  }
  s.finished = true;
  if (s.pending_error) return false;
  // A failed read or undecodable bytes cut the text short: that is the fault to report, not what the parser
  // makes of a text that stops there (an unexpected end inside a collection, say). The parser has closed the
  // document the input stopped in, so the count of documents ended does not tell which one it was.
  if (auto failure = s.slot->take()) {
    s.pending_error = LoadError::parse("YAML parse error: " + *failure);
    if (const auto place = s.slot->place()) {
      s.pending_error->place = ErrorPlace{place->line, place->column, place->chars};
    }
  } else if (const events::ParseError* error = parser.error()) {
    s.pending_error = load::parse_failure(*error);
    s.pending_error->document = s.documents_ended;
  }
  return false;
}

PyObject* stream_next(PyObject* self) noexcept {
  return detail::guarded([&]() -> PyObject* {
    YamlStream& s = stream_of(self);
    const Exclusive access(s);
    if (s.finished) return nullptr;
    bool delivered = false;
    {
      const nb::gil_scoped_release unlocked;
      delivered = advance(s);
    }
    if (s.file_object != nullptr) {
      // A request to stop raised by read() goes on unchanged, not as the parse error it left behind.
      if (std::optional<nb::python_error> stop = s.file_object->take_stop()) {
        s.pending_error.reset();
        s.close();
        throw std::move(*stop);
      }
    }
    if (s.pending_error) {
      const LoadError error = *std::exchange(s.pending_error, std::nullopt);
      raise(error, 0);
    }
    if (!delivered) return nullptr;  // the end: StopIteration without an exception object
    return stream::event_dict(stream::view_of(s.event, s.tag)).release().ptr();
  });
}

PyObject* stream_iter(PyObject* self) noexcept {
  return detail::guarded([&]() -> PyObject* {
    const Shared access(stream_of(self));
    return Py_NewRef(self);
  });
}

PyObject* stream_repr(PyObject* self) noexcept {
  return detail::guarded([&]() -> PyObject* {
    YamlStream& s = stream_of(self);
    const Shared access(s);
    return PyUnicode_FromString(s.finished || s.deleted ? "<YamlStream finished>" : "<YamlStream running>");
  });
}

// The stream takes part in garbage collection: a file object whose read method leads back to the stream (a
// reader that keeps its own stream) forms a cycle that only the collector can break.
int stream_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  std::optional<YamlStream>& slot = reinterpret_cast<StreamObject*>(self)->value;
  if (slot && slot->file_object != nullptr) return slot->file_object->traverse(visit, arg);
  return 0;
}

int stream_clear(PyObject* self) {
  std::optional<YamlStream>& slot = reinterpret_cast<StreamObject*>(self)->value;
  // A stream in use is reachable from its caller and is never cleared; the check only keeps a step safe.
  if (!slot || !slot->borrow.try_exclude()) return 0;
  slot->close();
  slot->borrow.unexclude();
  return 0;
}

void stream_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  native_dealloc<YamlStream>(self);
}

constexpr Params<0> kNoParams{{}, 0};

constexpr char kClose[] = "close";
nb::object close(nb::handle self, Args) {
  YamlStream& s = stream_of(self.ptr());
  const Exclusive access(s);
  s.close();
  return nb::none();
}

constexpr char kDel[] = "__del__";
nb::object del(nb::handle self, Args) {
  YamlStream& s = stream_of(self.ptr());
  const Exclusive access(s);
  s.close();
  s.deleted = true;
  return nb::none();
}

PyMethodDef g_methods[] = {
    method_def<kClose, kNoParams, close>("close($self, /)\n--\n\n提前终止：停止读取后续 chunk。幂等。"),
    method_def<kDel, kNoParams, del>(nullptr),
    {nullptr, nullptr, 0, nullptr},
};

constexpr char kDoc[] =
    "Lazy, constant-memory stream of YAML documents from a [`ChunkCharIter`].\n\n"
    "`__next__` parses exactly one event per call (driving the event parser\n"
    "incrementally), so a large file is never fully buffered. Errors surface\n"
    "exactly once as a `YamlParseError`; after an error or `close()` the\n"
    "iterator returns `None` (StopIteration).";

PyType_Slot g_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&stream_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(&stream_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(&stream_clear)},
    {Py_tp_iter, reinterpret_cast<void*>(&stream_iter)},
    {Py_tp_iternext, reinterpret_cast<void*>(&stream_next)},
    {Py_tp_repr, reinterpret_cast<void*>(&stream_repr)},
    {Py_tp_methods, g_methods},
    {Py_tp_doc, const_cast<char*>(kDoc)},
    {0, nullptr},
};

PyType_Spec g_spec{"velmo_yaml.YamlStream", static_cast<int>(sizeof(StreamObject)), 0,
                   Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_HAVE_GC, g_slots};

// Made once and kept for the life of the process: streams made after a re-import are of the same class.
PyTypeObject* stream_type() {
  static PyTypeObject* type = [] {
    PyObject* made = PyType_FromSpec(&g_spec);
    if (made == nullptr) throw nb::python_error();
    return reinterpret_cast<PyTypeObject*>(made);
  }();
  return type;
}

}  // namespace

nb::object make_yaml_stream(std::unique_ptr<events::ChunkedInput> input) {
  PyTypeObject* type = stream_type();
  nb::object self = nb::steal(type->tp_alloc(type, 0));
  if (!self.is_valid()) throw nb::python_error();
  new (&reinterpret_cast<StreamObject*>(self.ptr())->value) std::optional<YamlStream>();
  reinterpret_cast<StreamObject*>(self.ptr())->value.emplace(std::move(input));
  return self;
}

void bind_yaml_stream_class(nb::module_& m) {
  m.attr("YamlStream") = nb::handle(reinterpret_cast<PyObject*>(stream_type()));
}

}  // namespace velmo::py
