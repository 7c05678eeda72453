// register_schema, load_schema, list_schemas: the process-wide registry of custom schemas.
#include <string>
#include <variant>

#include "args.hpp"
#include "binding/callable.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "events/chunked_input.hpp"
#include "py/load_common.hpp"
#include "schema/schema_language.hpp"
#include "schema/schema_registry.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

// Compiles the definition under `name` and registers the result under that name. A compile failure
// is raised as YamlParseError, with the error's text and the place it points at.
void register_definition(std::string_view name, std::string_view definition) {
  auto compiled = compile_schema(definition, name);
  if (auto* error = std::get_if<LoadError>(&compiled)) {
    raise(Error::fixed(ErrorClass::YamlParseError, "Schema parse error: " + load_error_text(*error))
              .at(error->place));
  }
  register_compiled_schema(std::string(name), std::get<std::shared_ptr<const CustomSchema>>(std::move(compiled)));
}

constexpr char kRegisterSchema[] = "register_schema";
// Two parameters, and both are required.
constexpr Params<2> kRegisterParams{{"name", "schema_yaml"}, 2};
// The definition is handed over as given, so `schema_yaml` must be the schema text itself and not
// a path.
nb::object register_schema(nb::handle, Args args) {
  const std::string_view name = to_str(args[0], "name");
  register_definition(name, to_str(args[1], "schema_yaml"));
  return nb::none();
}

constexpr char kLoadSchema[] = "load_schema";
constexpr Params<2> kLoadParams{{"name", "path"}, 2};
nb::object load_schema(nb::handle, Args args) {
  const std::string_view name = to_str(args[0], "name");
  // The path is kept as a std::string because it is used both for the read and in every error
  // message below.
  const std::string path(to_read_path(args[1], "path"));
  std::string content;
  // A nonzero code from read_file_bytes means the read failed. It is raised as OSError, carrying
  // the code and the path so the Python exception gets its errno and filename.
  if (const int code = read_file_bytes(path, content)) {
    raise(Error::fixed(ErrorClass::OSError,
                       "failed to read schema file '" + path + "': " + events::os_error_text(code))
              .os_failure(code, path));
  }
  // A detail here means the file's bytes could not be taken as text. That is reported as a
  // YamlParseError rather than an OSError, since the file itself was read.
  if (auto detail = decode_file_text(content)) {
    raise(Error::fixed(ErrorClass::YamlParseError, "failed to read schema file '" + path + "': " + *detail));
  }
  register_definition(name, content);
  return nb::none();
}

constexpr char kListSchemas[] = "list_schemas";
constexpr Params<0> kNoParams{{}, 0};
// Each registered name becomes a Python str of its exact size. The list is a fresh snapshot, so
// later registrations do not change it.
nb::object list_schemas(nb::handle, Args) {
  nb::list out;
  for (const std::string& name : schema_names()) out.append(nb::str(name.data(), name.size()));
  return out;
}

PyMethodDef g_defs[] = {
    method_def<kRegisterSchema, kRegisterParams, register_schema>(
        "register_schema(name, schema_yaml)\n--\n\n"
        "Compile a schema definition and register it under `name`, replacing what the\n"
        "name held. `extends` names the base schema as it stands now; a definition may\n"
        "not extend its own name (register the extended version under a new name).\n\n"
        "Raises YamlParseError when the definition does not compile."),
    method_def<kLoadSchema, kLoadParams, load_schema>("load_schema(name, path)\n--\n\n"),
    method_def<kListSchemas, kNoParams, list_schemas>("list_schemas()\n--\n\n"),
};

}  // namespace

// Adds every entry of g_defs to the module as a plain function.
void bind_schema_functions(nb::module_& m) {
  for (PyMethodDef& def : g_defs) add_function(m, def);
}

}  // namespace velmo::py
