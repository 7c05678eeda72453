// YamlDocument's output methods: to_yaml, to_yaml_with_options, to_json, __repr__ and __str__.
#include <string>

#include "args.hpp"
#include "binding/callable.hpp"
#include "bindings.hpp"
#include "convert/py_text.hpp"
#include "convert/tree_to_python.hpp"
#include "editing/editor.hpp"
#include "errors.hpp"
#include "py/editing/document.hpp"
#include "py/emit/serialize_error.hpp"
#include "serializer/serializer.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

// An unsigned argument whose default is None: omitted or None gives `fallback`.
std::uint64_t unsigned_or_none(nb::handle obj, const char* param, std::uint64_t fallback) {
  return obj && !obj.is_none() ? to_unsigned(obj, param) : fallback;
}

// The tree serialized with the interpreter lock released; the caller's access keeps writers off the document
// meanwhile. An empty document is written as null, so that the text still holds one document.
std::variant<std::string, SerializeError> serialize_released(const YamlDocument& d, const SerializeOptions& options) {
  nb::gil_scoped_release unlocked;
  Node scratch;
  return serialize(editing::root_to_write(d.root, scratch), options);
}

// The document's tree as text; the caller holds read access and has flushed. The result is always a fresh
// serialization of the tree, whatever the kept source holds.
std::string document_text(const YamlDocument& d, const SerializeOptions& options) {
  std::variant<std::string, SerializeError> text = serialize_released(d, options);
  if (auto* error = std::get_if<SerializeError>(&text)) raise_serialize_error(*error, options.max_depth);
  return std::get<std::string>(std::move(text));
}

// The text of to_yaml, flush included, or nothing on a failure of either.
std::optional<std::string> document_text_or_nothing(YamlDocument& d) {
  if (flush_released(d)) return std::nullopt;
  std::variant<std::string, SerializeError> text = serialize_released(d, SerializeOptions{});
  if (std::holds_alternative<SerializeError>(text)) return std::nullopt;
  return std::get<std::string>(std::move(text));
}

constexpr Params<0> kSelfOnly{{}, 0};
constexpr Params<9> kOptionParams{{"indent_size", "explicit_start", "explicit_end", "sort_keys", "max_depth", "width",
                                   "indent_mapping", "indent_sequence", "indent_offset"},
                                  0};
constexpr Params<1> kIndentParam{{"indent"}, 0};

constexpr char kToYaml[] = "to_yaml";
nb::object to_yaml(nb::handle self, Args) {
  YamlDocument& d = document_of(self);
  ReadAccess access(d);
  flush_or_raise(d);
  return str_object(document_text(d, SerializeOptions{}));
}

constexpr char kToYamlWithOptions[] = "to_yaml_with_options";
nb::object to_yaml_with_options(nb::handle self, Args args) {
  SerializeOptions o;
  o.indent_size = unsigned_or(args[0], "indent_size", 2);
  o.explicit_start = bool_or(args[1], "explicit_start", false);
  o.explicit_end = bool_or(args[2], "explicit_end", false);
  o.sort_keys = bool_or(args[3], "sort_keys", false);
  o.max_depth = unsigned_or(args[4], "max_depth", 1000);
  o.width = unsigned_or(args[5], "width", 80);
  o.indent_mapping = unsigned_or_none(args[6], "indent_mapping", o.indent_size);
  o.indent_sequence = unsigned_or_none(args[7], "indent_sequence", o.indent_size);
  o.indent_offset = unsigned_or_none(args[8], "indent_offset", 0);
  YamlDocument& d = document_of(self);
  ReadAccess access(d);
  flush_or_raise(d);
  return str_object(document_text(d, o));
}

constexpr char kToJson[] = "to_json";
nb::object to_json(nb::handle self, Args args) {
  // `indent` goes to json.dumps as given, so it takes what json.dumps takes: None, an int or a str.
  nb::object indent = args[0] ? nb::borrow(args[0]) : nb::int_(2);
  if (!indent.is_none() && !PyLong_Check(indent.ptr()) && !PyUnicode_Check(indent.ptr())) {
    // Integer-like objects (NumPy integers) count as ints, as for every other integer parameter.
    if (!PyIndex_Check(indent.ptr())) raise_argument_type("indent", "int, str or None", indent);
    indent = nb::steal(PyNumber_Index(indent.ptr()));
    if (!indent.is_valid()) throw nb::python_error();
  }
  YamlDocument& d = document_of(self);
  nb::object value;
  {
    SharedAccess access(d);
    // As deep as to_yaml writes by default: json.dumps recurses per level, and deeper values only fail there.
    if (nesting_exceeds(d.root, SerializeOptions{}.max_depth)) {
      raise(Error::keyed(ErrorClass::YamlMaxDepthError, "max-depth-exceeded",
                         {{"max_depth", std::to_string(SerializeOptions{}.max_depth)}}));
    }
    // The same conversion as to_dict.
    PyObject* o = tree_to_python(d.root, d.schema, document_convert_options(d));
    if (o == nullptr) throw nb::python_error();
    value = nb::steal(o);
  }
  nb::object dumps = nb::module_::import_("json").attr("dumps");
  nb::dict kwargs;
  kwargs["indent"] = indent;
  return dumps(value, **kwargs);
}

constexpr char kRepr[] = "__repr__";
nb::object repr(nb::handle self, Args) {
  YamlDocument& d = document_of(self);
  ReadAccess access(d);
  return str_object("YamlDocument(" + document_text_or_nothing(d).value_or("") + ")");
}

constexpr char kStr[] = "__str__";
nb::object str(nb::handle self, Args) {
  YamlDocument& d = document_of(self);
  ReadAccess access(d);
  std::optional<std::string> text = document_text_or_nothing(d);
  return str_object(text ? *text : std::string("YamlDocument(error)"));
}

PyMethodDef g_defs[] = {
    method_def<kToYaml, kSelfOnly, to_yaml>(
        "to_yaml($self, /)\n--\n\nSerialize the document to a YAML string (default 2-space indent)."),
    method_def<kToYamlWithOptions, kOptionParams, to_yaml_with_options>(
        "to_yaml_with_options($self, /, indent_size=2, explicit_start=False, explicit_end=False, sort_keys=False, "
        "max_depth=1000, width=80, indent_mapping=None, indent_sequence=None, indent_offset=None)\n--\n\n"
        "Serialize with customizable indent, sorting, and explicit start/end markers."),
    method_def<kToJson, kIndentParam, to_json>(
        "to_json($self, /, indent=2)\n--\n\nSerialize to a JSON string (via Python `json.dumps`)."),
    method_def<kRepr, kSelfOnly, repr>("__repr__($self, /)\n--\n\nReturn a `YamlDocument(...)` representation."),
    method_def<kStr, kSelfOnly, str>("__str__($self, /)\n--\n\nReturn the YAML string representation."),
};

}  // namespace

void bind_document_output(nb::handle cls) {
  for (PyMethodDef& def : g_defs) add_method(cls, def);
}

}  // namespace velmo::py
