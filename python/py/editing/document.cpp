// YamlDocument: the class, its access guard and its read access.
#include "py/editing/document.hpp"

#include <array>
#include <optional>
#include <string>

#include "args.hpp"
#include "binding/callable.hpp"
#include "bindings.hpp"
#include "convert/py_text.hpp"
#include "convert/tree_to_python.hpp"
#include "editing/loaded_keys.hpp"
#include "editing/path_edits.hpp"
#include "editing/transaction.hpp"
#include "errors.hpp"
#include "schema/schema_registry.hpp"

namespace nb = nanobind;

namespace velmo::py {

SharedAccess::SharedAccess(YamlDocument& d) : flag_(d.borrow) {
  if (!flag_.try_share()) raise(Error::fixed(ErrorClass::RuntimeError, "Already mutably borrowed"));
}

namespace {

[[noreturn]] void raise_borrowed() { raise(Error::fixed(ErrorClass::RuntimeError, "Already borrowed")); }

}  // namespace

bool root_keys_plain(const YamlDocument& d) {
  // The tree changes only under an exclusive borrow, whose end moves the generation on.
  const std::uint64_t now = (d.borrow.generation() + 1) * 2;
  const std::uint64_t seen = d.plain_keys_seen.load(std::memory_order_relaxed);
  if ((seen & ~std::uint64_t{1}) == now) return (seen & 1) != 0;
  const bool plain = editing::plain_keys(d.root, !d.load_options.allow_duplicate_keys);
  d.plain_keys_seen.store(now | (plain ? 1 : 0), std::memory_order_relaxed);
  return plain;
}

std::thread::id calling_thread() noexcept { return std::this_thread::get_id(); }

ExclusiveAccess::ExclusiveAccess(YamlDocument& d, AnyTransaction) : flag_(d.borrow) {
  if (!flag_.try_exclude()) raise_borrowed();
}

ExclusiveAccess::ExclusiveAccess(YamlDocument& d) : ExclusiveAccess(d, AnyTransaction{}) {
  // The transactions are looked at only under the exclusive borrow, where no other call can open or close one.
  if (!editing::may_change(d, calling_thread())) {
    flag_.unexclude();
    raise_borrowed();
  }
}

ReadAccess::ReadAccess(YamlDocument& d) : flag_(d.borrow) {
  // These reads stand for exclusive ones that find nothing to flush, so a refusal reads as a refused exclusive
  // borrow. `dirty` is looked at only under the shared borrow, where no edit can be changing it.
  if (!flag_.try_share()) raise_borrowed();
  if (!d.dirty) return;
  flag_.unshare();
  if (!flag_.try_exclude()) raise_borrowed();
  // A flush inside another thread's transaction would change what its rollback puts back.
  if (!editing::may_change(d, calling_thread())) {
    flag_.unexclude();
    raise_borrowed();
  }
  exclusive_ = true;
}

ReadAccess::~ReadAccess() {
  if (exclusive_) {
    flag_.unexclude();
  } else {
    flag_.unshare();
  }
}

std::optional<SerializeError> flush_released(YamlDocument& d) {
  // Without pending edits a flush changes nothing, and the caller may hold only shared access.
  if (!d.dirty) return std::nullopt;
  nb::gil_scoped_release unlocked;
  return editing::flush(d);
}

void flush_or_raise(YamlDocument& d) {
  if (std::optional<SerializeError> error = flush_released(d)) {
    raise(Error::keyed(ErrorClass::YamlSerializeError, "yaml-serialize-error", {{"detail", error->display()}}));
  }
}

namespace {

// The class documents are made of: the package's subclass, which adds the Python editing layer, once the package
// has named it on this module; the native class before that (the module imported on its own).
nb::handle document_class() {
  nb::handle native = nb::type<YamlDocument>();
  PyObject* module = PyImport_GetModule(nb::str("velmo_yaml._native").ptr());
  if (module == nullptr) {
    PyErr_Clear();
    return native;
  }
  nb::object owned = nb::steal(module);
  PyObject* cls = PyObject_GetAttrString(module, "_document_class");
  if (cls == nullptr) {
    PyErr_Clear();
    return native;
  }
  nb::object found = nb::steal(cls);
  // Only a subclass of the native class can hold a document; anything else is ignored.
  if (!PyType_Check(cls) || PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(cls),
                                             reinterpret_cast<PyTypeObject*>(native.ptr())) == 0) {
    return native;
  }
  // The module keeps the class alive for as long as it holds the attribute.
  return found;
}

}  // namespace

nb::object make_document(SchemaHandle schema, Node root, std::optional<SharedText> source,
                         const load::LoadOptions& options, StreamPlace place) {
  nb::object obj = nb::inst_alloc(document_class());
  auto* d = new (nb::inst_ptr<YamlDocument>(obj)) YamlDocument(std::move(schema), std::move(root), std::move(source));
  d->load_options = options;
  d->stream_index = place.index;
  d->stream_has_many = place.has_many;
  d->of_stream = place.of_stream;
  nb::inst_mark_ready(obj);
  return obj;
}

void join_stream(nb::handle docs) {
  // The package's class joins the documents of one stream, so that each one's source shows the others' edits.
  nb::handle cls = document_class();
  if (nb::len(docs) > 1 && nb::hasattr(cls, "_join_stream")) cls.attr("_join_stream")(docs);
}

void remember_file(nb::handle doc, nb::handle path) {
  // What `save` writes back to by default.
  if (nb::hasattr(doc, "__dict__")) nb::setattr(doc, "_file", path);
}

ConvertOptions document_convert_options(const YamlDocument& d, const Node* anchor_root) {
  ConvertOptions options;
  options.anchor_root = anchor_root;
  options.max_depth = d.load_options.max_depth;
  options.check_duplicate_keys = !d.load_options.allow_duplicate_keys;
  // Positions in errors refer to the loaded text, which an edit makes stale.
  if (d.source && !d.dirty) options.source = d.source->view();
  if (d.of_stream) options.document = d.stream_index;
  return options;
}

ConvertOptions document_convert_options(const YamlDocument& d) {
  // Aliases need the anchors of the whole document; a text without '&' has none.
  const bool aliases = !d.source || d.source->view().find('&') != std::string_view::npos;
  return document_convert_options(d, aliases ? &d.root : nullptr);
}

YamlDocument& document_of(nb::handle self) {
  if (!nb::inst_ready(self)) {
    PyErr_SetString(PyExc_TypeError, "YamlDocument instances are created by the parse functions");
    throw nb::python_error();
  }
  return *nb::inst_ptr<YamlDocument>(self);
}

nb::object node_to_python(const YamlDocument& d, const Node& node) {
  // Aliases inside the selected node expand to the document's anchors, as they do in to_dict. The conversion
  // walks the document for its anchors only once it meets an alias, so reading one entry without aliases costs
  // the size of that entry, not of the document.
  PyObject* o = tree_to_python(node, d.schema, document_convert_options(d, &d.root));
  if (o == nullptr) throw nb::python_error();
  return nb::steal(o);
}

namespace {

// The value the root mapping holds for `key` as loading gives keys (see loaded_keys.hpp), or null.
const Node* direct_lookup(const YamlDocument& d, std::string_view key) {
  const editing::LoadedKey found =
      editing::find_loaded_key(d.root, key, !d.load_options.allow_duplicate_keys, root_keys_plain(d));
  return found.entry ? &d.root.pairs()[*found.entry].value() : nullptr;
}

constexpr Params<0> kSelfOnly{{}, 0};
constexpr Params<1> kKeyParam{{"key"}, 1};
constexpr Params<2> kGetParams{{"key", "default"}, 1};

constexpr char kGetItem[] = "__getitem__";
nb::object getitem(nb::handle self, Args args) {
  YamlDocument& d = document_of(self);
  SharedAccess access(d);
  PyObject* key = args[0].ptr();
  if (d.root.is_mapping()) {
    if (!PyUnicode_Check(key)) raise(Error::keyed(ErrorClass::YamlTypeError, "key-not-string"));
    std::string_view text = to_str(key, "key");
    const Node* value = direct_lookup(d, text);
    if (value == nullptr) raise(Error::keyed(ErrorClass::KeyError, "key-not-found", {{"key", text}}));
    return node_to_python(d, *value);
  }
  if (d.root.is_sequence()) {
    unsigned long long index = PyLong_Check(key) ? PyLong_AsUnsignedLongLong(key) : 0;
    if (!PyLong_Check(key) || (index == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
      PyErr_Clear();
      raise(Error::keyed(ErrorClass::YamlTypeError, "index-not-integer"));
    }
    std::size_t len = d.root.size();
    if (index >= len) {
      raise(Error::keyed(ErrorClass::IndexError, "index-out-of-range",
                         {{"index", std::to_string(index)}, {"len", std::to_string(len)}}));
    }
    return node_to_python(d, d.root.items()[index]);
  }
  raise(Error::keyed(ErrorClass::YamlTypeError, "not-subscriptable"));
}

constexpr char kContains[] = "__contains__";
nb::object contains(nb::handle self, Args args) {
  YamlDocument& d = document_of(self);
  std::string_view key = to_str(args[0], "key");
  SharedAccess access(d);
  return nb::bool_(direct_lookup(d, key) != nullptr);
}

constexpr char kLen[] = "__len__";
nb::object len(nb::handle self, Args) {
  YamlDocument& d = document_of(self);
  SharedAccess access(d);
  // As many as to_dict() holds: entries that load as one key count once.
  if (d.root.is_mapping() && !root_keys_plain(d)) {
    return nb::int_(editing::loaded_keys(d.root, false).size());
  }
  return nb::int_(d.root.size());
}

constexpr char kIter[] = "__iter__";
nb::object iter(nb::handle self, Args) {
  YamlDocument& d = document_of(self);
  SharedAccess access(d);
  nb::list out;
  if (d.root.is_mapping()) {
    // The keys as to_dict() gives them: texts, never resolved.
    for (const std::string& key : editing::loaded_keys(d.root, root_keys_plain(d))) {
      out.append(str_object(key));
    }
  } else if (d.root.is_sequence()) {
    for (const Node& item : d.root.items()) out.append(node_to_python(d, item));
  }
  return nb::steal(PyObject_GetIter(out.ptr()));
}

constexpr char kGet[] = "get";
nb::object get(nb::handle self, Args args) {
  YamlDocument& d = document_of(self);
  std::string_view key = to_str(args[0], "key");
  SharedAccess access(d);
  const Node* value = direct_lookup(d, key);
  if (value == nullptr) return nb::borrow(args[1] ? args[1] : nb::none());
  return node_to_python(d, *value);
}

constexpr char kSource[] = "source";
nb::object source(nb::handle self, Args) {
  YamlDocument& d = document_of(self);
  ReadAccess access(d);
  flush_or_raise(d);
  return str_object(d.source ? d.source->view() : std::string_view());
}

constexpr char kFlushSource[] = "flush_source";
nb::object flush_source(nb::handle self, Args) {
  YamlDocument& d = document_of(self);
  ReadAccess access(d);
  flush_or_raise(d);
  return nb::none();
}

constexpr char kToDict[] = "to_dict";
nb::object to_dict(nb::handle self, Args) {
  YamlDocument& d = document_of(self);
  SharedAccess access(d);
  PyObject* o = tree_to_python(d.root, d.schema, document_convert_options(d));
  if (o == nullptr) throw nb::python_error();
  return nb::steal(o);
}

constexpr char kVersion[] = "version";
nb::object version(nb::handle self, Args) {
  document_of(self);
  return nb::str(YamlDocument::kVersion);
}

constexpr char kRootType[] = "root_type";
nb::object root_type(nb::handle self, Args) {
  YamlDocument& d = document_of(self);
  SharedAccess access(d);
  switch (d.root.kind()) {
    case NodeKind::Scalar: return nb::str("scalar");
    case NodeKind::Mapping: return nb::str("mapping");
    case NodeKind::Sequence: return nb::str("sequence");
    case NodeKind::Null: return nb::str("null");
    case NodeKind::Alias: return nb::str("alias");
  }
  return nb::str("null");
}

constexpr char kRevision[] = "_revision";
nb::object revision(nb::handle self, Args) {
  YamlDocument& d = document_of(self);
  SharedAccess access(d);
  return nb::int_(d.revision);
}

// A name that chooses `schema` (as the load functions look names up), so that another process can choose the same
// schema: a built-in schema by its own name, a custom one by a name the registry holds this very definition under.
// Nothing when no name chooses it any more.
std::optional<std::string> registered_name(const SchemaHandle& schema) {
  static constexpr std::array<const char*, 4> kBuiltin{"failsafe", "json", "core", "yaml1.1"};
  const auto kind = static_cast<std::size_t>(schema.kind());
  if (kind < kBuiltin.size() && lookup_schema_named(kBuiltin[kind]) == schema) return std::string(kBuiltin[kind]);
  for (std::string& name : schema_names()) {
    if (lookup_schema_named(name) == schema) return std::move(name);
  }
  return std::nullopt;
}

// What reading the document's text again needs besides the text: (schema name, resolve_merges, max_depth,
// allow_duplicate_keys, the document's index in its stream or None).
constexpr char kState[] = "_state";
nb::object state(nb::handle self, Args) {
  YamlDocument& d = document_of(self);
  SharedAccess access(d);
  if (!d.source) raise(Error::fixed(ErrorClass::TypeError, "a document without source text cannot be pickled"));
  std::optional<std::string> schema = registered_name(d.schema);
  if (!schema) {
    raise(Error::fixed(ErrorClass::TypeError,
                       "cannot pickle a document whose schema is no longer registered under its name"));
  }
  const load::LoadOptions& o = d.load_options;
  nb::object document = d.of_stream ? nb::object(nb::int_(d.stream_index)) : nb::none();
  return nb::make_tuple(nb::str(schema->data(), schema->size()), nb::bool_(o.resolve_merges), nb::int_(o.max_depth),
                        nb::bool_(o.allow_duplicate_keys), document);
}

PyMethodDef g_defs[] = {
    method_def<kGetItem, kKeyParam, getitem>(
        "__getitem__($self, key, /)\n--\n\nAccess a child node by key (mapping) or index (sequence)."),
    method_def<kContains, kKeyParam, contains>(
        "__contains__($self, key, /)\n--\n\nCheck if a key exists in the mapping."),
    method_def<kLen, kSelfOnly, len>(
        "__len__($self, /)\n--\n\nReturn the number of mapping entries or sequence length."),
    method_def<kIter, kSelfOnly, iter>(
        "__iter__($self, /)\n--\n\nReturn an iterator over keys (mapping) or values (sequence)."),
    method_def<kGet, kGetParams, get>(
        "get($self, /, key, default=None)\n--\n\nAccess a value by top-level mapping key, returning `default` if not "
        "found.\nPath-based access is available via `find()` / `node()`."),
    method_def<kSource, kSelfOnly, source>("source($self, /)\n--\n\nReturn the current YAML source string."),
    method_def<kFlushSource, kSelfOnly, flush_source>(
        "flush_source($self, /)\n--\n\nLazily re-serialize the AST into `source` if edits have occurred."),
    method_def<kToDict, kSelfOnly, to_dict>(
        "to_dict($self, /)\n--\n\nConvert the document to a Python dict/list, resolving anchor references."),
    method_def<kVersion, kSelfOnly, version>("version($self, /)\n--\n\nReturn the YAML version string."),
    method_def<kRootType, kSelfOnly, root_type>(
        "root_type($self, /)\n--\n\nReturn the root node type: `scalar`/`mapping`/`sequence`/`null`/`alias`."),
    method_def<kRevision, kSelfOnly, revision>(
        "_revision($self, /)\n--\n\nReturn the current revision number (incremented on each edit)."),
    method_def<kState, kSelfOnly, state>(
        "_state($self, /)\n--\n\nReturn (schema, resolve_merges, max_depth, allow_duplicate_keys, document): what "
        "reading `source()` again needs to give this document."),
};

}  // namespace

void bind_document(nb::module_& m) {
  nb::class_<YamlDocument> cls(
      m, "YamlDocument",
      "Round-trip editable YAML document with transaction support, path editing, and source preservation.");
  for (PyMethodDef& def : g_defs) add_method(cls, def);
  bind_document_walks(cls);
  bind_document_paths(cls);
  bind_document_transactions(cls);
  bind_document_metadata(cls);
  bind_document_output(cls);
}

}  // namespace velmo::py
