// parse_stream and StreamIterator: the whole text is parsed natively, with the interpreter lock released, into
// event records; dictionaries are built only as events are delivered.
#include <Python.h>

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "args.hpp"
#include "binding/callable.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "events/parser.hpp"
#include "load/load.hpp"
#include "load/parser_lease.hpp"
#include "py/load_common.hpp"
#include "py/stream/event_records.hpp"
#include "py/stream/record_list.hpp"
#include "text/unicode.hpp"

namespace nb = nanobind;

namespace velmo::py::stream {
namespace {

using Collected = std::variant<RecordList, LoadError>;

bool opens_collection(events::EventType type) noexcept {
  return type == events::EventType::MappingStart || type == events::EventType::SequenceStart;
}
bool closes_collection(events::EventType type) noexcept {
  return type == events::EventType::MappingEnd || type == events::EventType::SequenceEnd;
}

// Every event of `text` as a record. A standalone comment is held until the next event that is neither a scalar
// nor the stream start, and delivered just before it at its position; a later standalone comment replaces a held
// one. The depth is judged only once the stream has ended, so a parse error always wins over it.
Collected collect(std::string_view text, SharedText kept, std::uint64_t max_depth) {
  RecordList records(text, std::move(kept));
  if (text::trim_white_space(text).empty()) return records;
  events::ParserOptions options;
  // Without a '#' there is no comment, and the parser's comment machinery can stay off.
  options.comments = std::memchr(text.data(), '#', text.size()) != nullptr;
  load::ParserLease parser(text, options);
  std::uint64_t depth = 0;
  std::optional<events::Mark> exceeded;  // where the first collection too deep starts
  std::size_t exceeded_document = 0;
  std::size_t documents_ended = 0;
  std::optional<std::string> held;  // the text of a standalone comment not yet delivered
  events::Event event;
  while ((*parser).next(event)) {
    if (opens_collection(event.type)) {
      if (depth < max_depth) {
        ++depth;
      } else if (!exceeded) {
        exceeded = event.start;
        exceeded_document = documents_ended;
      }
    } else if (closes_collection(event.type) && depth > 0) {
      --depth;
    } else if (event.type == events::EventType::DocumentEnd) {
      ++documents_ended;
    }
    if (event.type == events::EventType::Comment) {
      const std::string_view comment = text::trim_white_space(event.value);
      if (event.inline_comment) {
        records.append_comment(comment, CommentPlacement::Inline, event.start);
      } else {
        held.emplace(comment);
      }
      continue;
    }
    if (held && event.type != events::EventType::Scalar && event.type != events::EventType::StreamStart) {
      records.append_comment(*held, CommentPlacement::Standalone, event.node_start());
      held.reset();
    }
    records.append(event);
  }
  if (const events::ParseError* error = (*parser).error()) {
    LoadError failure = load::parse_failure(*error);
    failure.document = documents_ended;
    return failure;
  }
  if (exceeded) {
    LoadError error = LoadError::depth_exceeded(ErrorPlace{exceeded->line, exceeded->column + 1, exceeded->index});
    error.document = exceeded_document;
    return error;
  }
  return records;
}

RecordList collect_released(std::string_view text, SharedText kept, std::uint64_t max_depth) {
  std::optional<Collected> collected;
  {
    nb::gil_scoped_release unlocked;
    collected.emplace(collect(text, std::move(kept), max_depth));
  }
  if (auto* error = std::get_if<LoadError>(&*collected)) raise(*error, max_depth);
  return std::get<RecordList>(std::move(*collected));
}

// --- StreamIterator ---------------------------------------------------------------------------------------------

struct IteratorObject {
  PyObject_HEAD
  PyObject* text_owner;  // the str or bytes the records point into, when they hold no copy of their own
  RecordList records;
  RecordList::Cursor cursor;
  // Taken for the length of __next__, which runs wholly under the interpreter lock: a plain flag suffices, and
  // it refuses a call made from within (by code that the conversion lets run, such as a gc callback).
  bool busy;
};

static_assert(std::is_trivially_destructible_v<RecordList::Cursor>, "the iterator's dealloc leaves the cursor as is");

IteratorObject* as_iterator(PyObject* self) noexcept { return reinterpret_cast<IteratorObject*>(self); }

PyTypeObject* g_iterator_type = nullptr;

void iterator_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  IteratorObject* it = as_iterator(self);
  it->records.~RecordList();
  Py_XDECREF(it->text_owner);
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* iterator_self(PyObject* self) noexcept { return Py_NewRef(self); }

// Iterators come only from parse_stream.
PyObject* iterator_new(PyTypeObject* type, PyObject*, PyObject*) noexcept {
  PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
  return nullptr;
}

// Exclusive for the length of one call: a second call meanwhile is refused rather than interleaved.
class ExclusiveCall {
 public:
  explicit ExclusiveCall(bool& busy) : busy_(busy) {
    if (busy_) raise(Error::fixed(ErrorClass::RuntimeError, "Already borrowed"));
    busy_ = true;
  }
  ~ExclusiveCall() { busy_ = false; }
  ExclusiveCall(const ExclusiveCall&) = delete;
  ExclusiveCall& operator=(const ExclusiveCall&) = delete;

 private:
  bool& busy_;
};

// The type slot: null without an exception set ends the iteration.
PyObject* iterator_next(PyObject* self) noexcept {
  return py::detail::guarded([self]() -> PyObject* {
    IteratorObject* it = as_iterator(self);
    ExclusiveCall call(it->busy);
    RecordView record;
    if (!it->cursor.next(it->records, record)) return nullptr;
    return event_dict(record).release().ptr();
  });
}

PyObject* iter_method(PyObject* self, PyObject*) noexcept { return iterator_self(self); }

PyObject* next_method(PyObject* self, PyObject*) noexcept {
  PyObject* event = iterator_next(self);
  if (event == nullptr && PyErr_Occurred() == nullptr) PyErr_SetNone(PyExc_StopIteration);
  return event;
}

// METH_COEXIST keeps these (with their docstrings) beside the fast type slots instead of the slots' wrappers.
PyMethodDef g_iterator_methods[] = {
    {"__iter__", reinterpret_cast<PyCFunction>(&iter_method), METH_NOARGS | METH_COEXIST,
     "__iter__($self, /)\n--\n\nReturn self (iterator protocol)."},
    {"__next__", reinterpret_cast<PyCFunction>(&next_method), METH_NOARGS | METH_COEXIST,
     "__next__($self, /)\n--\n\nYield the next event dict; return `None` when the stream ends."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_iterator_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&iterator_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&iterator_dealloc)},
    {Py_tp_iter, reinterpret_cast<void*>(&iterator_self)},
    {Py_tp_iternext, reinterpret_cast<void*>(&iterator_next)},
    {Py_tp_methods, g_iterator_methods},
    {Py_tp_doc, const_cast<char*>("YAML event stream iterator, yielding parsed events one by one.")},
    {0, nullptr},
};

PyType_Spec g_iterator_spec{"velmo_yaml.StreamIterator", static_cast<int>(sizeof(IteratorObject)), 0,
                            Py_TPFLAGS_DEFAULT, g_iterator_slots};

nb::object make_iterator(RecordList records, nb::handle text_owner) {
  PyObject* self = g_iterator_type->tp_alloc(g_iterator_type, 0);
  if (self == nullptr) throw nb::python_error();
  IteratorObject* it = as_iterator(self);
  it->text_owner = Py_XNewRef(text_owner.ptr());
  new (&it->records) RecordList(std::move(records));
  new (&it->cursor) RecordList::Cursor();
  it->busy = false;
  return nb::steal(self);
}

// --- parse_stream -----------------------------------------------------------------------------------------------

constexpr std::uint64_t kDefaultMaxDepth = 1000;

void deliver(const RecordList& records, nb::handle on_event) {
  RecordList::Cursor cursor;
  RecordView record;
  while (cursor.next(records, record)) {
    nb::object event = event_dict(record);
    nb::object result = nb::steal(PyObject_CallOneArg(on_event.ptr(), event.ptr()));
    if (!result.is_valid()) throw nb::python_error();
    if (!to_bool(result, "on_event")) return;
  }
}

constexpr char kParseStream[] = "parse_stream";
constexpr Params<3> kParseStreamParams{{"yaml", "on_event", "max_depth"}, 1};
nb::object parse_stream(nb::handle, Args args) {
  const std::uint64_t max_depth = unsigned_or(args[2], "max_depth", kDefaultMaxDepth);
  const nb::handle on_event = args[1] && !args[1].is_none() ? args[1] : nb::handle();
  // The parse runs without the lock: a str or bytes is read in place (it cannot change, and the iterator keeps
  // it), anything else from a private copy, since other threads may change a bytearray meanwhile.
  SharedText copy;
  const std::string_view text = utf8_of_str_or_bytes(args[0], copy);
  const nb::handle text_owner = copy.empty() ? args[0] : nb::handle();
  RecordList records = collect_released(text, std::move(copy), max_depth);
  if (!on_event) return make_iterator(std::move(records), text_owner);
  deliver(records, on_event);
  return nb::none();
}

PyMethodDef g_defs[] = {
    method_def<kParseStream, kParseStreamParams, parse_stream>(
        "parse_stream(yaml, on_event=None, max_depth=1000)\n--\n\n"
        "Event-stream parsing. With `on_event` callback, consumes events and returns `None`. Otherwise returns a "
        "lazy `StreamIterator`."),
};

}  // namespace
}  // namespace velmo::py::stream

namespace velmo::py {

void bind_stream_functions(nb::module_& m) {
  // One class per process, like the exception classes: iterators made after a re-import are of the same class.
  if (stream::g_iterator_type == nullptr) {
    PyObject* type = PyType_FromSpec(&stream::g_iterator_spec);
    if (type == nullptr) throw nb::python_error();
    stream::g_iterator_type = reinterpret_cast<PyTypeObject*>(type);  // kept for the life of the process
  }
  m.attr("StreamIterator") = nb::handle(reinterpret_cast<PyObject*>(stream::g_iterator_type));
  for (PyMethodDef& def : stream::g_defs) add_function(m, def);
}

}  // namespace velmo::py
