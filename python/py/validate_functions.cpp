// validate_against_schema, validate_against_registered_schema: a schema's `validate` rules applied to YAML data.
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "args.hpp"
#include "binding/callable.hpp"
#include "bindings.hpp"
#include "editing/line_index.hpp"
#include "errors.hpp"
#include "load/load.hpp"
#include "schema/schema_language.hpp"
#include "schema/schema_name.hpp"
#include "schema/validation.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

using CompiledSchema = std::shared_ptr<const CustomSchema>;

// How the data is read: every document, merges resolved, duplicate keys refused.
load::LoadOptions data_load_options() {
  load::LoadOptions options;
  options.resolve_merges = true;
  options.max_depth = 1000;
  options.allow_duplicate_keys = false;
  return options;
}

// What the native part of a validation ends with: the violations (none when the data conforms), or the error
// to raise.
using Outcome = std::variant<std::vector<Violation>, Error>;

Error data_error(const LoadError& e) {
  return Error::fixed(ErrorClass::YamlParseError, "failed to parse data: " + load_error_text(e)).at(e.place);
}

// The place of the first violation that names one, for the error's attributes: its line and column as the
// message writes them, and its offset in characters.
std::optional<ErrorPlace> first_place(std::string_view data, std::span<const Violation> violations) {
  for (const Violation& v : violations) {
    if (!v.position) continue;
    const editing::LineIndex lines(data);
    const std::size_t start = lines.start_of_line(v.position->line - 1) + v.position->column - 1;
    return ErrorPlace{v.position->line, v.position->column, place_at(data, start).offset};
  }
  return std::nullopt;
}

// Loads `data` and checks it against `schema`, or, when `schema` is absent, against the definition compiled from
// `definition`. A built-in schema has no rules: the data need only load. A failure of the data is reported
// before one of the definition. Touches no Python object.
Outcome check_data(std::string_view data, std::optional<SchemaHandle> schema, std::string_view definition) {
  const load::LoadOptions options = data_load_options();
  if (!schema) {
    auto compiled = compile_schema(definition);
    if (const LoadError* e = std::get_if<LoadError>(&compiled)) {
      load::LoadOneResult loaded = load::load_one(data, options);
      if (const LoadError* data_failure = std::get_if<LoadError>(&loaded)) return data_error(*data_failure);
      return Error::fixed(ErrorClass::YamlParseError, "Schema parse error: " + load_error_text(*e)).at(e->place);
    }
    schema = SchemaHandle::custom(std::get<CompiledSchema>(std::move(compiled)));
  }
  const CustomSchema* custom = schema->custom_schema();
  const std::span<const ValidateRule> rules = custom ? std::span<const ValidateRule>(custom->validate())
                                                     : std::span<const ValidateRule>();
  auto checked = load_and_check(data, options, rules, *schema);
  if (const LoadError* e = std::get_if<LoadError>(&checked)) return data_error(*e);
  return std::get<std::vector<Violation>>(std::move(checked));
}

// How many violations the message spells out; the exception's `violations` holds every one.
constexpr std::size_t kShown = 100;

nb::object report(std::string_view data, std::optional<SchemaHandle> schema, std::string_view definition) {
  Outcome outcome;
  {
    nb::gil_scoped_release unlocked;  // the texts are views into str objects the caller keeps alive
    outcome = check_data(data, std::move(schema), definition);
  }
  if (const Error* e = std::get_if<Error>(&outcome)) raise(*e);
  const std::vector<Violation>& violations = std::get<std::vector<Violation>>(outcome);
  if (violations.empty()) return nb::none();
  std::string message = render_violations(std::span(violations).first(std::min(violations.size(), kShown)));
  if (violations.size() > kShown) {
    message += "; ... and " + std::to_string(violations.size() - kShown) + " more (" +
               std::to_string(violations.size()) + " violations in all)";
  }
  set_pending(Error::fixed(ErrorClass::YamlValidateError, std::move(message)).at(first_place(data, violations)));
  nb::python_error failure;  // takes the pending exception, to hang the whole list on it
  nb::list all;
  for (const Violation& v : violations) {
    const std::string text = render_violations(std::span(&v, 1));
    all.append(nb::str(text.data(), text.size()));
  }
  failure.value().attr("violations") = all;
  throw std::move(failure);
}

constexpr char kValidateAgainstSchema[] = "validate_against_schema";
constexpr Params<2> kSchemaParams{{"data", "schema_yaml"}, 2};
nb::object validate_against_schema(nb::handle, Args args) {
  const std::string_view data = to_str(args[0], "data");
  const std::string_view definition = to_str(args[1], "schema_yaml");
  return report(data, std::nullopt, definition);
}

constexpr char kValidateAgainstRegisteredSchema[] = "validate_against_registered_schema";
constexpr Params<2> kRegisteredParams{{"data", "name"}, 2};
nb::object validate_against_registered_schema(nb::handle, Args args) {
  const std::string_view data = to_str(args[0], "data");
  const std::string_view name = to_str(args[1], "name");
  std::optional<SchemaHandle> schema = find_schema(name);  // the lookup every load by name makes
  if (!schema) raise(Error::fixed(ErrorClass::YamlValidateError, "unknown schema '" + std::string(name) + "'"));
  return report(data, std::move(schema), {});
}

PyMethodDef g_defs[] = {
    method_def<kValidateAgainstSchema, kSchemaParams, validate_against_schema>(
        "validate_against_schema(data, schema_yaml)\n--\n\n"
        "Validate YAML data against the `validate` rules of a schema definition.\n\n"
        "Raises YamlParseError when the data or the definition does not parse, and\n"
        "YamlValidateError naming the first 100 violations and their count; its\n"
        "`violations` lists every one."),
    method_def<kValidateAgainstRegisteredSchema, kRegisteredParams, validate_against_registered_schema>(
        "validate_against_registered_schema(data, name)\n--\n\n"
        "Validate YAML data against the `validate` rules of a registered schema.\n\n"
        "The name is looked up as `safe_load(..., schema=name)` looks it up; a built-in\n"
        "schema has no rules, so the data need only load.\n\n"
        "Raises YamlValidateError for an unknown schema name or naming the violations\n"
        "as validate_against_schema does, and YamlParseError when the data does not parse."),
};

}  // namespace

void bind_validate_functions(nb::module_& m) {
  for (PyMethodDef& def : g_defs) add_function(m, def);
}

}  // namespace velmo::py
