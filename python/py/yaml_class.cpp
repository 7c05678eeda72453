// The YAML class: loading options fixed once, and the load operations as methods.
#include <string>

#include "args.hpp"
#include "binding/callable.hpp"
#include "binding/native_type.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "py/editing/document.hpp"
#include "py/load_common.hpp"
#include "py/stream/file_object_input.hpp"
#include "py/stream/yaml_stream.hpp"
#include "py/yaml_schema.hpp"
#include "registries/tag_registry.hpp"
#include "schema/schema_registry.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

// The four settings one YAML instance is made with. `__init__` stores them in the instance's
// native slot, and every method reads them back through `options_of`; the `max_depth` default
// matches the one `__init__` falls back to.
struct YamlOptions {
  std::string typ;
  std::string schema;
  std::uint64_t max_depth = 1000;
  bool allow_duplicate_keys = false;

  // Documents keep their merge keys under "safe"; "rt" and "full" resolve them. `single_document`: a second
  // document in the text is refused.
  load::LoadOptions load_options(bool resolve_merges, bool single_document = false) const {
    load::LoadOptions o;
    o.resolve_merges = resolve_merges;
    o.max_depth = max_depth;
    o.allow_duplicate_keys = allow_duplicate_keys;
    o.single_document = single_document;
    return o;
  }
  bool documents_merge() const { return typ != "safe"; }
};

// The slot stays empty until an `__init__` call gets past both of its checks, so methods on an
// instance whose initialisation never succeeded raise TypeError instead of reading unset fields.
const YamlOptions& options_of(nb::handle self) {
  const std::optional<YamlOptions>& o = native_slot<YamlOptions>(self);
  if (!o) {
    PyErr_SetString(PyExc_TypeError, "YAML instance is not initialised");
    throw nb::python_error();
  }
  return *o;
}

// The registry lists the built-in names too, and nothing is ever removed from it.
bool schema_is_registered(std::string_view name) { return lookup_schema(name).has_value(); }

// The names map to `args` indexes in order: in `init`, `args[0]` is typ and `args[3]` is
// allow_duplicate_keys.
constexpr Params<4> kInitParams{{"typ", "schema", "max_depth", "allow_duplicate_keys"}, 0};
constexpr Params<0> kSelfOnly{{}, 0};
constexpr Params<1> kYamlParam{{"yaml"}, 1};
constexpr Params<1> kPathParam{{"path"}, 1};

constexpr char kInit[] = "__init__";
// Both checks run before anything is stored, so a failing call leaves the slot as it was. That
// means an empty slot for a new instance, or the earlier options after a repeated `__init__`.
nb::object init(nb::handle self, Args args) {
  YamlOptions o;
  o.typ = std::string(str_or(args[0], "typ", "rt"));
  o.schema = std::string(str_or(args[1], "schema", "core"));
  o.max_depth = unsigned_or(args[2], "max_depth", 1000);
  o.allow_duplicate_keys = bool_or(args[3], "allow_duplicate_keys", false);
  // The match is exact, so for example "RT" or "Safe" is refused.
  if (o.typ != "rt" && o.typ != "safe" && o.typ != "full") {
    raise(Error::fixed(ErrorClass::YamlTypeError, "Invalid YAML type: '" + o.typ + "'. Valid types: rt, safe, full"));
  }
  // The schema name is checked only here. Later methods resolve it again by name through
  // `schema_from_name`.
  if (!schema_is_registered(o.schema)) {
    raise(Error::fixed(ErrorClass::YamlTypeError,
                       "Invalid schema: '" + o.schema +
                           "'. Valid schemas: core, yaml1.1, failsafe, json (plus any registered custom schemas)"));
  }
  // The store is the last step, after both checks have passed.
  native_slot<YamlOptions>(self) = std::move(o);
  return nb::none();
}

constexpr char kParse[] = "parse";
// Loads exactly one document, since `single_document` is true. Tag handlers rewrite scalars before
// the document is built, so the document holds the replaced text. The same load options are handed
// to `make_document`.
nb::object parse(nb::handle self, Args args) {
  const YamlOptions& o = options_of(self);
  SharedText source = source_from_input(args[0]);
  SchemaHandle schema = schema_from_name(o.schema);
  const load::LoadOptions options = o.load_options(o.documents_merge(), true);
  Node root = load_one_released(source, options);
  apply_tag_handlers(root, source);
  return make_document(std::move(schema), std::move(root), std::move(source), options);
}

constexpr char kParseAllDocs[] = "parse_all_docs";
nb::object parse_all_docs(nb::handle self, Args args) {
  const YamlOptions& o = options_of(self);
  SharedText source = source_from_input(args[0]);
  SchemaHandle schema = schema_from_name(o.schema);
  const load::LoadOptions options = o.load_options(o.documents_merge());
  // `many` is false for a single root and true for two or more; each document gets its index and
  // that flag. `schema` and `source` are passed rather than moved, because every iteration uses
  // them again.
  std::vector<Node> roots = load_all_released(source, options);
  nb::list out;
  const bool many = roots.size() > 1;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    in_document(i, [&] { apply_tag_handlers(roots[i], source); });
    out.append(make_document(schema, std::move(roots[i]), source, options, StreamPlace{i, many, true}));
  }
  // Runs once, after every document is in the list.
  join_stream(out);
  return out;
}

constexpr char kParseFile[] = "parse_file";
// Uses the same single-document options as `parse`. `remember_file` is given the caller's original
// argument, not the converted path.
nb::object parse_file(nb::handle self, Args args) {
  const YamlOptions& o = options_of(self);
  std::string_view path = to_read_path(args[0], "path");
  SchemaHandle schema = schema_from_name(o.schema);
  SharedText source = source_from_file(path);
  const load::LoadOptions options = o.load_options(o.documents_merge(), true);
  Node root = load_one_released(source, options);
  apply_tag_handlers(root, source);
  nb::object doc = make_document(std::move(schema), std::move(root), std::move(source), options);
  remember_file(doc, args[0]);
  return doc;
}

constexpr char kSafeLoad[] = "safe_load";
nb::object safe_load(nb::handle self, Args args) {
  const YamlOptions& o = options_of(self);
  // Merges are resolved here whatever the typ, and more than one document is allowed. `safe_load`
  // and `safe_loads` differ only in the last flag passed to `load_input_values`.
  return load_input_values(args[0], schema_from_name(o.schema), o.load_options(true), false);
}

constexpr char kSafeLoads[] = "safe_loads";
nb::object safe_loads(nb::handle self, Args args) {
  const YamlOptions& o = options_of(self);
  return load_input_values(args[0], schema_from_name(o.schema), o.load_options(true), true);
}

constexpr Params<1> kFileObjParam{{"file_obj"}, 1};

constexpr char kLoadStream[] = "load_stream";
nb::object load_stream(nb::handle self, Args args) {
  // Called only to reject an uninitialised instance; none of the stored options reach the stream.
  options_of(self);
  // Only the presence of `read` is checked. A missing attribute's error is cleared and replaced
  // with YamlTypeError. The new reference is stolen into the input, which then owns it.
  PyObject* read = PyObject_GetAttrString(args[0].ptr(), "read");
  if (read == nullptr) {
    PyErr_Clear();
    raise(Error::keyed(ErrorClass::YamlTypeError, "expected-readable"));
  }
  return make_yaml_stream(std::make_unique<FileObjectInput>(nb::steal(read)));
}

constexpr char kLoadStreamFile[] = "load_stream_file";
nb::object load_stream_file(nb::handle self, Args args) {
  options_of(self);
  const std::string path(to_read_path(args[0], "path"));
  std::string error;
  int error_number = 0;
  // A failed open reports through `error` and `error_number`, which go into an OSError together
  // with the path.
  std::unique_ptr<events::FileInput> input = events::FileInput::open(path, error, error_number);
  if (!input) {
    raise(Error::keyed(ErrorClass::OSError, "file-read-error", {{"detail", error}, {"path", path}})
              .os_failure(error_number, path));
  }
  return make_yaml_stream(std::move(input));
}

// A configured instance travels (pickle, copy) as its class and the four options it was made with; the schema
// is named, so the receiving process needs a schema of that name registered.
constexpr char kReduce[] = "__reduce__";
// Returns (class, (typ, schema, max_depth, allow_duplicate_keys)), so unpickling calls the class
// with these four values and they pass through `__init__`'s checks again. `Py_TYPE(self)` makes a
// subclass instance come back as that subclass.
nb::object reduce(nb::handle self, Args) {
  const YamlOptions& o = options_of(self);
  return nb::make_tuple(nb::borrow(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()))),
                        nb::make_tuple(nb::str(o.typ.data(), o.typ.size()), nb::str(o.schema.data(), o.schema.size()),
                                       nb::int_(o.max_depth), nb::bool_(o.allow_duplicate_keys)));
}

// Each entry pairs a name, its parameter list and its function. `bind_yaml_class` adds every entry
// to the class.
PyMethodDef g_defs[] = {
    method_def<kInit, kInitParams, init>(
        "__init__($self, /, typ=\"rt\", schema=\"core\", max_depth=1000, allow_duplicate_keys=False)\n--\n\n"
        "Create a YAML instance; `typ` can be `rt`/`safe`/`full`."),
    method_def<kParse, kYamlParam, parse>(
        "parse($self, /, yaml)\n--\n\nParse a YAML string and return a `YamlDocument`."),
    method_def<kParseAllDocs, kYamlParam, parse_all_docs>(
        "parse_all_docs($self, /, yaml)\n--\n\nParse multi-document YAML and return a list of `YamlDocument`."),
    method_def<kParseFile, kPathParam, parse_file>(
        "parse_file($self, /, path)\n--\n\nParse a YAML file and return a `YamlDocument`."),
    method_def<kSafeLoad, kYamlParam, safe_load>(
        "safe_load($self, /, yaml)\n--\n\nParse YAML into a dict/list (resolves anchors and merges)."),
    method_def<kSafeLoads, kYamlParam, safe_loads>(
        "safe_loads($self, /, yaml)\n--\n\nParse multi-document YAML into a list of dicts/lists."),
    method_def<kLoadStream, kFileObjParam, load_stream>(
        "load_stream($self, /, file_obj)\n--\n\nLazy event iterator: incrementally read from `file_obj` (read() "
        "returns str or bytes)."),
    method_def<kLoadStreamFile, kPathParam, load_stream_file>(
        "load_stream_file($self, /, path)\n--\n\nLazy event iterator: incrementally read from file path (native "
        "file handle, no GIL blocking)."),
    method_def<kReduce, kSelfOnly, reduce>("__reduce__($self, /)\n--\n\nHelper for pickle."),
};

}  // namespace

// Resolves the schema by name on each call, and raises TypeError through `options_of` for an
// uninitialised instance.
SchemaHandle yaml_schema(nb::handle self) { return schema_from_name(options_of(self).schema); }

void bind_yaml_class(nb::module_& m) {
  bind_yaml_stream_class(m);
  // The native type gives each instance the `YamlOptions` slot that `init` fills and `options_of`
  // reads.
  nb::object cls = make_native_type<YamlOptions>(
      "velmo_yaml.YAML",
      "YAML(typ=\"rt\", schema=\"core\", max_depth=1000, allow_duplicate_keys=False)\n--\n\n"
      "Configured YAML parser instance (rt / safe / full).");
  for (PyMethodDef& def : g_defs) add_method(cls, def);
  // The writers are bound onto the same class after the load methods, and the class is published
  // as `YAML` only after both.
  bind_yaml_writers(cls);
  m.attr("YAML") = cls;
}

}  // namespace velmo::py
