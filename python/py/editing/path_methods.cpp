// YamlDocument's structural edits by path (_set_path and its family, __setitem__, __delitem__) and _copy_path.
// Every edit converts all its arguments first, with the interpreter lock held, so that a conversion failure
// changes nothing; then it takes the document exclusively and runs the core's edit with the lock released.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "args.hpp"
#include "binding/callable.hpp"
#include "convert/py_to_node.hpp"
#include "editing/loaded_keys.hpp"
#include "editing/path_edits.hpp"
#include "errors.hpp"
#include "py/editing/document.hpp"
#include "py/editing/path_args.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

// A signed 64-bit integer argument: an int, or an object with __index__.
std::int64_t to_int64(nb::handle obj, const char* param) {
  // Anything neither an int nor an object with __index__ is refused here, so a float such as 1.5
  // gets the argument-type error naming `param` instead of PyNumber_Index's generic TypeError.
  if (!PyLong_Check(obj.ptr()) && !PyIndex_Check(obj.ptr())) raise_argument_type(param, "int", obj);
  // PyNumber_Index returns a new reference, or null with an exception set when __index__ raises;
  // steal takes ownership of that reference.
  nb::object index = nb::steal(PyNumber_Index(obj.ptr()));
  if (!index.is_valid()) throw nb::python_error();
  const long long v = PyLong_AsLongLong(index.ptr());
  // -1 is also a valid value, so only a pending exception marks a failure, such as the
  // OverflowError for values outside the signed 64-bit range like 2**63.
  if (v == -1 && PyErr_Occurred()) throw nb::python_error();
  return v;
}

Node value_from_python(nb::handle obj) { return py_to_node(obj.ptr()); }

// A converted value with its strings quoted for the document's own schema as well, which is read only once the
// edit holds the document.
Node for_document(Node value, const editing::Document& d) {
  quote_for_schema(value, d.schema);
  return value;
}

// Each entry lists the parameter names in call order and then how many leading names are required:
// here create_missing is the only optional one, and bool_or gives it false when it is omitted.
constexpr Params<3> kSetParams{{"segments", "value", "create_missing"}, 2};
constexpr Params<1> kSegmentsParam{{"segments"}, 1};
constexpr Params<3> kInsertParams{{"segments", "index", "value"}, 3};
constexpr Params<2> kAppendParams{{"segments", "value"}, 2};
constexpr Params<2> kRenameParams{{"segments", "new_key"}, 2};
constexpr Params<2> kMoveParams{{"src_segments", "dst_segments"}, 2};
constexpr Params<1> kPairsParam{{"pairs"}, 1};
constexpr Params<2> kSetItemParams{{"key", "value"}, 2};
constexpr Params<1> kKeyParam{{"key"}, 1};

// The method names are constexpr char arrays so that they can be template arguments of method_def
// below.
constexpr char kSetPath[] = "_set_path";
nb::object set_path(nb::handle self, Args args) {
  Path path = segments_from_python(args[0], "segments");
  Node value = value_from_python(args[1]);
  const bool create_missing = bool_or(args[2], "create_missing", false);
  // The lambda captures the converted locals by reference, which is sound because they live until
  // run_edit returns; `value` is moved out rather than copied.
  return run_edit(self, [&](editing::Document& d) {
    return editing::set_path(d, path, for_document(std::move(value), d), create_missing);
  });
}

constexpr char kDeletePath[] = "_delete_path";
nb::object delete_path(nb::handle self, Args args) {
  Path path = segments_from_python(args[0], "segments");
  return run_edit(self, [&](editing::Document& d) { return editing::delete_path(d, path); });
}

constexpr char kInsertPath[] = "_insert_path";
nb::object insert_path(nb::handle self, Args args) {
  Path path = segments_from_python(args[0], "segments");
  // The index reaches the core's insert_path unchecked, negative values included, and it is
  // converted after the path and before the value, which fixes which argument error is reported
  // first.
  const std::int64_t index = to_int64(args[1], "index");
  Node value = value_from_python(args[2]);
  return run_edit(self, [&](editing::Document& d) {
    return editing::insert_path(d, path, index, for_document(std::move(value), d));
  });
}

constexpr char kAppendPath[] = "_append_path";
nb::object append_path(nb::handle self, Args args) {
  Path path = segments_from_python(args[0], "segments");
  Node value = value_from_python(args[1]);
  return run_edit(self, [&](editing::Document& d) {
    return editing::append_path(d, path, for_document(std::move(value), d));
  });
}

constexpr char kRenamePath[] = "_rename_path";
nb::object rename_path(nb::handle self, Args args) {
  Path path = segments_from_python(args[0], "segments");
  // The text lives as long as the argument, which outlives the call.
  const std::string_view new_key = to_str(args[1], "new_key");
  return run_edit(self, [&](editing::Document& d) { return editing::rename_path(d, path, new_key); });
}

constexpr char kMovePath[] = "_move_path";
nb::object move_path(nb::handle self, Args args) {
  // Both paths are converted before the edit starts, so a bad destination leaves the document
  // untouched even when the source is valid.
  Path src = segments_from_python(args[0], "src_segments");
  Path dst = segments_from_python(args[1], "dst_segments");
  return run_edit(self, [&](editing::Document& d) { return editing::move_path(d, src, dst); });
}

constexpr char kCopyPath[] = "_copy_path";
nb::object copy_path(nb::handle self, Args args) {
  Path path = segments_from_python(args[0], "segments");
  // A copy only reads the document, so it takes shared access rather than going through run_edit,
  // and it keeps the interpreter lock because node_to_python builds Python objects.
  YamlDocument& d = document_of(self);
  SharedAccess access(d);
  std::variant<const Node*, EditError> found = resolve_path(d.root, path);
  // A read, so its failure is the bare text, without the frame of a failed edit.
  if (auto* error = std::get_if<EditError>(&found)) raise(Error::fixed(ErrorClass::YamlEditError, error->display()));
  // The node pointer stays valid only while `access` is held, and the conversion finishes before
  // `access` goes out of scope at return.
  return node_to_python(d, *std::get<const Node*>(found));
}

constexpr char kSetManyPath[] = "_set_many_path";
nb::object set_many_path(nb::handle self, Args args) {
  nb::handle pairs = args[0];
  // Only a list or a subclass of one is accepted, so a tuple of pairs is refused.
  if (!PyList_Check(pairs.ptr())) raise_argument_type("pairs", "list", pairs);
  // Every pair is converted before the first change. Items are read by index each time: a value's conversion
  // may run code that changes the list.
  std::vector<std::pair<Path, Node>> converted;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pairs.ptr()); ++i) {
    // borrow takes a new reference, so the pair stays alive even if a later conversion removes it
    // from the list.
    nb::object pair = nb::borrow(PyList_GET_ITEM(pairs.ptr(), i));
    // A str is a sequence, so it is excluded by name: a two-character string such as "ab" would
    // otherwise pass as the pair ("a", "b").
    if (PyUnicode_Check(pair.ptr()) || !PySequence_Check(pair.ptr())) {
      raise_argument_type("pairs", "a list of (segments, value) pairs", pair);
    }
    // PySequence_Fast gives a list or tuple whose items `items` keeps alive while the two
    // conversions run.
    nb::object items = nb::steal(PySequence_Fast(pair.ptr(), "a pair must be a sequence"));
    if (!items.is_valid()) throw nb::python_error();
    // For example, a 3-tuple is refused with "not a sequence of 3".
    if (PySequence_Fast_GET_SIZE(items.ptr()) != 2) {
      PyErr_Format(PyExc_TypeError, "argument 'pairs' must hold pairs of (segments, value), not a sequence of %zd",
                   PySequence_Fast_GET_SIZE(items.ptr()));
      throw nb::python_error();
    }
    Path path = segments_from_python(PySequence_Fast_GET_ITEM(items.ptr(), 0), "segments");
    Node value = value_from_python(PySequence_Fast_GET_ITEM(items.ptr(), 1));
    // An empty `pairs` list leaves `converted` empty, and the edit still runs with no pairs.
    converted.emplace_back(std::move(path), std::move(value));
  }
  return run_edit(self, [&](editing::Document& d) {
    // Each value is quoted for the schema, as for_document does for a single value, and then the
    // whole vector is handed over by move.
    for (auto& pair : converted) quote_for_schema(pair.second, d.schema);
    return editing::set_many_path(d, std::move(converted));
  });
}

constexpr char kSortKeysPath[] = "_sort_keys_path";
nb::object sort_keys_path(nb::handle self, Args args) {
  Path path = segments_from_python(args[0], "segments");
  return run_edit(self, [&](editing::Document& d) { return editing::sort_keys_path(d, path); });
}

constexpr char kSetItem[] = "__setitem__";
nb::object setitem(nb::handle self, Args args) {
  // The whole string becomes one key segment at the root and is never split, so doc['a.b']
  // addresses the key "a.b".
  Path path{Segment::key(std::string(to_str(args[0], "key")))};
  Node value = value_from_python(args[1]);
  return run_edit(self, [&](editing::Document& d) -> editing::EditResult {
    // The key is matched as loading matches keys, which the path edits do for every key they can reach.
    const auto& doc = static_cast<const YamlDocument&>(d);
    // `d` is the YamlDocument that run_edit was called on, seen through its editing::Document
    // base, which is why the static_cast above is needed. When a refusal comes back, it becomes
    // the edit's result and the set is not attempted. The last argument is false here and true in
    // delitem.
    if (auto refused = editing::item_edit_refusal(d.root, path[0].key_text(), !d.load_options.allow_duplicate_keys,
                                                  root_keys_plain(doc), false)) {
      return refused;
    }
    // create_missing is false because a single root key has no intermediate levels to create.
    return editing::set_path(d, path, for_document(std::move(value), d), false);
  });
}

constexpr char kDelItem[] = "__delitem__";
nb::object delitem(nb::handle self, Args args) {
  Path path{Segment::key(std::string(to_str(args[0], "key")))};
  return run_edit(self, [&](editing::Document& d) -> editing::EditResult {
    const auto& doc = static_cast<const YamlDocument&>(d);
    // This is the same refusal check as in setitem, with its last argument true; the delete runs
    // only when no refusal comes back.
    if (auto refused = editing::item_edit_refusal(d.root, path[0].key_text(), !d.load_options.allow_duplicate_keys,
                                                  root_keys_plain(doc), true)) {
      return refused;
    }
    return editing::delete_path(d, path);
  });
}

// Each docstring starts with a text signature, ended by "--" and a blank line, which CPython
// exposes as __text_signature__ for inspect.signature.
PyMethodDef g_defs[] = {
    method_def<kSetPath, kSetParams, set_path>(
        "_set_path($self, /, segments, value, create_missing=False)\n--\n\n"
        "Set a value by path (internal, called by `__setitem__`)."),
    method_def<kDeletePath, kSegmentsParam, delete_path>(
        "_delete_path($self, /, segments)\n--\n\nDelete a node by path (internal, called by `__delitem__`)."),
    method_def<kInsertPath, kInsertParams, insert_path>(
        "_insert_path($self, /, segments, index, value)\n--\n\n"
        "Insert a value by path (internal, inserts at a sequence position)."),
    method_def<kAppendPath, kAppendParams, append_path>(
        "_append_path($self, /, segments, value)\n--\n\nAppend a value by path (internal, appends to a sequence)."),
    method_def<kRenamePath, kRenameParams, rename_path>(
        "_rename_path($self, /, segments, new_key)\n--\n\nRename a mapping key by path (internal)."),
    method_def<kMovePath, kMoveParams, move_path>(
        "_move_path($self, /, src_segments, dst_segments)\n--\n\n"
        "Move a subtree from `src_segments` to `dst_segments` (internal)."),
    method_def<kCopyPath, kSegmentsParam, copy_path>(
        "_copy_path($self, /, segments)\n--\n\n"
        "Copy the subtree at `segments` as a standalone Python object (internal)."),
    method_def<kSetManyPath, kPairsParam, set_many_path>(
        "_set_many_path($self, /, pairs)\n--\n\n"
        "Set multiple values at once (internal). Each pair is (segments, value)."),
    method_def<kSortKeysPath, kSegmentsParam, sort_keys_path>(
        "_sort_keys_path($self, /, segments)\n--\n\n"
        "Sort the keys of the mapping at `segments` in place (internal)."),
    method_def<kSetItem, kSetItemParams, setitem>(
        "__setitem__($self, key, value, /)\n--\n\nSet the value for a mapping key, `doc['key'] = value`."),
    method_def<kDelItem, kKeyParam, delitem>(
        "__delitem__($self, key, /)\n--\n\nDelete a mapping key, `del doc['key']`."),
};

}  // namespace

void bind_document_paths(nb::handle cls) {
  // Every entry in the table is added to `cls`.
  for (PyMethodDef& def : g_defs) add_method(cls, def);
}

}  // namespace velmo::py
