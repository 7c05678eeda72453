// The module's load functions: parse, parse_all_docs, parse_file, safe_load, safe_loads.
#include "args.hpp"
#include "binding/callable.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "py/editing/document.hpp"
#include "py/load_common.hpp"
#include "registries/tag_registry.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

constexpr std::uint64_t kDefaultMaxDepth = 1000;

// schema, max_depth, allow_duplicate_keys: the trailing parameters every load function shares.
struct CommonArgs {
  std::string_view schema;
  load::LoadOptions options;
};

// Reads the three trailing arguments from index `first` on: parse and parse_all_docs pass 2
// (args[1] is resolve_merges), so schema is args[2], max_depth args[3] and allow_duplicate_keys
// args[4]; the other load functions pass 1. Absent arguments give "core", 1000 and false.
CommonArgs common_args(Args args, std::size_t first, bool resolve_merges) {
  CommonArgs c;
  c.schema = str_or(args[first], "schema", "core");
  c.options.max_depth = unsigned_or(args[first + 1], "max_depth", kDefaultMaxDepth);
  c.options.allow_duplicate_keys = bool_or(args[first + 2], "allow_duplicate_keys", false);
  c.options.resolve_merges = resolve_merges;
  return c;
}

// parse and parse_all_docs share this list; the file and load lists lack resolve_merges, which
// those functions fix to true.
constexpr Params<5> kParseParams{{"yaml", "resolve_merges", "schema", "max_depth", "allow_duplicate_keys"}, 1};
constexpr Params<4> kLoadParams{{"yaml", "schema", "max_depth", "allow_duplicate_keys"}, 1};
constexpr Params<4> kFileParams{{"path", "schema", "max_depth", "allow_duplicate_keys"}, 1};

constexpr char kParse[] = "parse";
nb::object parse(nb::handle, Args args) {
  // Merge keys are resolved unless the caller passes resolve_merges=False.
  bool merges = bool_or(args[1], "resolve_merges", true);
  CommonArgs c = common_args(args, 2, merges);
  // Only parse and parse_file set single_document; parse_all_docs keeps the LoadOptions default.
  c.options.single_document = true;
  SharedText source = source_from_input(args[0]);
  SchemaHandle schema = schema_from_name(c.schema);
  // Parsed with the interpreter lock released; a load failure raises here, before any tag handler
  // runs.
  Node root = load_one_released(source, c.options);
  // Handlers rewrite the tree with the lock held, before it becomes a document.
  apply_tag_handlers(root, source);
  return make_document(std::move(schema), std::move(root), std::move(source), c.options);
}

constexpr char kParseAllDocs[] = "parse_all_docs";
nb::object parse_all_docs(nb::handle, Args args) {
  bool merges = bool_or(args[1], "resolve_merges", true);
  CommonArgs c = common_args(args, 2, merges);
  SharedText source = source_from_input(args[0]);
  SchemaHandle schema = schema_from_name(c.schema);
  std::vector<Node> roots = load_all_released(source, c.options);
  nb::list out;
  // Every document keeps the whole stream as its source; the text itself is shared, not copied.
  const bool many = roots.size() > 1;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    in_document(i, [&] { apply_tag_handlers(roots[i], source); });
    // The schema and source are copied into each document, while each root is moved, since every
    // root belongs to one document only.
    out.append(make_document(schema, std::move(roots[i]), source, c.options, StreamPlace{i, many, true}));
  }
  // Runs only after every document exists, so it sees the whole list.
  join_stream(out);
  return out;
}

constexpr char kParseFile[] = "parse_file";
nb::object parse_file(nb::handle, Args args) {
  std::string_view path = to_read_path(args[0], "path");
  CommonArgs c = common_args(args, 1, true);
  c.options.single_document = true;
  // The schema is resolved before the file is read, so an unknown name raises without touching the
  // file.
  SchemaHandle schema = schema_from_name(c.schema);
  SharedText source = source_from_file(path);
  Node root = load_one_released(source, c.options);
  apply_tag_handlers(root, source);
  nb::object doc = make_document(std::move(schema), std::move(root), std::move(source), c.options);
  // The caller's original path object is remembered, not the converted view.
  remember_file(doc, args[0]);
  return doc;
}

constexpr char kSafeLoad[] = "safe_load";
nb::object safe_load(nb::handle, Args args) {
  CommonArgs c = common_args(args, 1, true);
  // false returns one value (None for a text without a document); safe_loads passes true for a
  // list of every document's value.
  return load_input_values(args[0], schema_from_name(c.schema), c.options, false);
}

constexpr char kSafeLoads[] = "safe_loads";
nb::object safe_loads(nb::handle, Args args) {
  CommonArgs c = common_args(args, 1, true);
  return load_input_values(args[0], schema_from_name(c.schema), c.options, true);
}

PyMethodDef g_defs[] = {
    method_def<kParse, kParseParams, parse>(
        "parse(yaml, resolve_merges=True, schema=\"core\", max_depth=1000, allow_duplicate_keys=False)\n--\n\n"
        "Parse a YAML string (str or bytes) and return an editable `YamlDocument`."),
    method_def<kParseAllDocs, kParseParams, parse_all_docs>(
        "parse_all_docs(yaml, resolve_merges=True, schema=\"core\", max_depth=1000, allow_duplicate_keys=False)"
        "\n--\n\nParse a multi-document YAML stream and return all `YamlDocument` objects."),
    method_def<kParseFile, kFileParams, parse_file>(
        "parse_file(path, schema=\"core\", max_depth=1000, allow_duplicate_keys=False)\n--\n\n"
        "Parse a YAML file and return an editable `YamlDocument`."),
    method_def<kSafeLoad, kLoadParams, safe_load>(
        "safe_load(yaml, schema=\"core\", max_depth=1000, allow_duplicate_keys=False)\n--\n\n"
        "Parse YAML into a Python dict/list, resolving anchors and merges."),
    method_def<kSafeLoads, kLoadParams, safe_loads>(
        "safe_loads(yaml, schema=\"core\", max_depth=1000, allow_duplicate_keys=False)\n--\n\n"
        "Parse a multi-document YAML stream into a list of dicts/lists."),
};

}  // namespace

// Each entry becomes a module-level function.
void bind_load_functions(nb::module_& m) {
  for (PyMethodDef& def : g_defs) add_function(m, def);
}

}  // namespace velmo::py
