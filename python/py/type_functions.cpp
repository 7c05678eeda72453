// register_type, remove_type, clear_type_handlers, list_plugins, get_plugin, validate_custom_types.
#include "args.hpp"
#include "binding/callable.hpp"
#include "binding/pending_error.hpp"
#include "bindings.hpp"
#include "convert/py_text.hpp"
#include "registries/type_registry.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

// repr(handler.python_type); "" when the attribute is missing or it or its repr raises. Runs without the
// registry's lock, since both may run code that registers or removes types.
std::string python_type_text(const nb::object& handler) {
  // Each failing step clears the error and returns "", so a handler without python_type or with a
  // failing repr is still listed.
  nb::object type = nb::steal(PyObject_GetAttrString(handler.ptr(), "python_type"));
  if (!type.is_valid()) {
    clear_ordinary_error();
    return {};
  }
  nb::object text = nb::steal(PyObject_Repr(type.ptr()));
  if (!text.is_valid()) {
    clear_ordinary_error();
    return {};
  }
  Py_ssize_t size = 0;
  // The size comes with the data, so embedded NUL characters survive the copy.
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data == nullptr) {
    clear_ordinary_error();
    return {};
  }
  return std::string(data, static_cast<std::size_t>(size));
}

// Failing to build either str raises, unlike the type lookup, which falls back to "".
nb::object plugin_pair(std::string_view name, const nb::object& handler) {
  nb::object name_obj = nb::steal(make_str(name));
  if (!name_obj.is_valid()) throw nb::python_error();
  const std::string text = python_type_text(handler);
  nb::object text_obj = nb::steal(make_str(text));
  if (!text_obj.is_valid()) throw nb::python_error();
  return nb::make_tuple(name_obj, text_obj);
}

constexpr Params<3> kRegisterParams{{"name", "handler", "kind"}, 2};
constexpr Params<1> kNameParam{{"name"}, 1};
constexpr Params<1> kTagParam{{"tag"}, 1};
constexpr Params<1> kObjParam{{"obj"}, 1};
constexpr Params<0> kNoParams{{}, 0};

constexpr char kRegisterType[] = "register_type";
nb::object register_type(nb::handle, Args args) {
  const std::string_view name = to_str(args[0], "name");
  // An absent kind means "scalar"; kind='set' raises ValueError quoting 'set'.
  const std::string_view kind_text = str_or(args[2], "kind", "scalar");
  const std::optional<CustomKind> kind = custom_kind_named(kind_text);
  if (!kind) {
    const std::string text =
        "kind must be 'scalar', 'mapping' or 'sequence', not '" + std::string(kind_text) + "'";
    PyErr_SetString(PyExc_ValueError, text.c_str());
    throw nb::python_error();
  }
  // Checked after the kind, so a call bad in both reports the kind.
  if (std::optional<std::string> why = custom_type_name_problem(name)) {
    // The name by its repr, which shows blanks and control characters as what they are.
    PyErr_Format(PyExc_ValueError,
                 "custom type name %R cannot be written as a tag and read back as itself: %s (a name is '!' or "
                 "'!!' followed by ASCII letters, digits and -#;/?:@&=+$_.~*'())",
                 args[0].ptr(), why->c_str());
    throw nb::python_error();
  }
  // Reached only after both checks pass, so a refused call registers nothing.
  register_custom_type(name, args[1], *kind);
  return nb::none();
}

constexpr char kRemoveType[] = "remove_type";
nb::object remove_type(nb::handle, Args args) {
  remove_custom_type(to_str(args[0], "name"));
  return nb::none();
}

constexpr char kClearTypeHandlers[] = "clear_type_handlers";
nb::object clear_type_handlers(nb::handle, Args) {
  clear_custom_types();
  return nb::none();
}

constexpr char kListPlugins[] = "list_plugins";
nb::object list_plugins(nb::handle, Args) {
  nb::list out;
  // One tuple per entry, in the order custom_type_entries gives them; python_type_text may run
  // Python code for each.
  for (const auto& [name, handler] : custom_type_entries()) out.append(plugin_pair(name, handler));
  return out;
}

constexpr char kGetPlugin[] = "get_plugin";
nb::object get_plugin(nb::handle, Args args) {
  const std::string_view tag = to_str(args[0], "tag");
  // None for an unregistered tag; otherwise the pair uses the tag as passed.
  std::optional<CustomType> type = find_custom_type(tag);
  if (!type) return nb::none();
  return plugin_pair(tag, type->handler);
}

constexpr char kValidateCustomTypes[] = "validate_custom_types";
nb::object validate_custom_types(nb::handle, Args args) {
  // The object is passed by its raw pointer; any exception it raises goes to the caller.
  validate_with_custom_types(args[0].ptr());
  return nb::none();
}

PyMethodDef g_defs[] = {
    method_def<kRegisterType, kRegisterParams, register_type>(
        "register_type(name, handler, kind='scalar')\n--\n\nRegister a custom type handler (Community Plugins)."),
    method_def<kRemoveType, kNameParam, remove_type>("remove_type(name)\n--\n\nRemove a specific custom type handler."),
    method_def<kClearTypeHandlers, kNoParams, clear_type_handlers>(
        "clear_type_handlers()\n--\n\nClear all custom type handlers."),
    method_def<kListPlugins, kNoParams, list_plugins>(
        "list_plugins()\n--\n\n"
        "List all registered custom type plugins with their metadata.\n\n"
        "Returns a list of ``(tag, python_type)`` tuples for every registered\n"
        "`CustomType` handler."),
    method_def<kGetPlugin, kTagParam, get_plugin>(
        "get_plugin(tag)\n--\n\n"
        "Get metadata for a registered plugin by tag.\n\n"
        "Returns ``(tag, python_type)`` or ``None`` if the tag is not registered."),
    method_def<kValidateCustomTypes, kObjParam, validate_custom_types>(
        "validate_custom_types(obj)\n--\n\n"
        "Validate a Python object against all registered CustomType validators.\n\n"
        "Recursively walks dicts and lists. For each value that matches a\n"
        "registered type's `python_type`, calls the handler's `validate` method.\n"
        "Raises `ValueError` if any value fails validation."),
};

}  // namespace

void bind_type_functions(nb::module_& m) {
  for (PyMethodDef& def : g_defs) add_function(m, def);
  // Handlers keep their modules' globals alive; dropping them at exit lets the interpreter finalise those
  // objects (documents among them) in order.
  nb::module_::import_("atexit").attr("register")(m.attr("clear_type_handlers"));
}

}  // namespace velmo::py
