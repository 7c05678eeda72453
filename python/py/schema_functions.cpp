// register_schema, load_schema, list_schemas: the process-wide registry of custom schemas.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <variant>

#include "args.hpp"
#include "binding/callable.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "events/chunked_input.hpp"
#include "schema/schema_language.hpp"
#include "schema/schema_registry.hpp"
#include "text/unicode.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

// The whole file, or the system's text for why it cannot be read.
std::variant<std::string, std::string> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::variant<std::string, std::string>(std::in_place_index<1>, events::os_error_text(errno));
  std::string content;
  int err = 0;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        content.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        err = errno;
        break;
      }
    }
  }
  ::close(fd);
  if (err != 0) return std::variant<std::string, std::string>(std::in_place_index<1>, events::os_error_text(err));
  if (!text::is_valid_utf8(content)) {
    return std::variant<std::string, std::string>(std::in_place_index<1>, "stream did not contain valid UTF-8");
  }
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(content));
}

void register_definition(std::string_view name, std::string_view definition) {
  auto compiled = compile_schema(definition);
  if (auto* error = std::get_if<LoadError>(&compiled)) {
    raise(Error::fixed(ErrorClass::YamlParseError, "Schema parse error: " + load_error_text(*error)));
  }
  register_compiled_schema(std::string(name), std::get<std::shared_ptr<const CustomSchema>>(std::move(compiled)));
}

constexpr char kRegisterSchema[] = "register_schema";
constexpr Params<2> kRegisterParams{{"name", "schema_yaml"}, 2};
nb::object register_schema(nb::handle, Args args) {
  const std::string_view name = to_str(args[0], "name");
  register_definition(name, to_str(args[1], "schema_yaml"));
  return nb::none();
}

constexpr char kLoadSchema[] = "load_schema";
constexpr Params<2> kLoadParams{{"name", "path"}, 2};
nb::object load_schema(nb::handle, Args args) {
  const std::string_view name = to_str(args[0], "name");
  const std::string path(to_str(args[1], "path"));
  auto content = read_whole_file(path);
  if (content.index() == 1) {
    raise(Error::fixed(ErrorClass::YamlParseError,
                       "failed to read schema file '" + path + "': " + std::get<1>(content)));
  }
  register_definition(name, std::get<0>(content));
  return nb::none();
}

constexpr char kListSchemas[] = "list_schemas";
constexpr Params<0> kNoParams{{}, 0};
nb::object list_schemas(nb::handle, Args) {
  nb::list out;
  for (const std::string& name : schema_names()) out.append(nb::str(name.data(), name.size()));
  return out;
}

PyMethodDef g_defs[] = {
    method_def<kRegisterSchema, kRegisterParams, register_schema>("register_schema(name, schema_yaml)\n--\n\n"),
    method_def<kLoadSchema, kLoadParams, load_schema>("load_schema(name, path)\n--\n\n"),
    method_def<kListSchemas, kNoParams, list_schemas>("list_schemas()\n--\n\n"),
};

}  // namespace

void bind_schema_functions(nb::module_& m) {
  for (PyMethodDef& def : g_defs) add_function(m, def);
}

}  // namespace velmo::py
