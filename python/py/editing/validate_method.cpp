// YamlDocument.validate: the document's values checked against a JSON Schema by the `jsonschema` package, which
// is imported only when a document is validated.
#include <string>

#include "binding/callable.hpp"
#include "errors.hpp"
#include "py/editing/document.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

nb::object values_of(YamlDocument& d) {
  SharedAccess access(d);  // held while the tree is read; the values stand alone afterwards
  PyObject* o = tree_to_python(d.root, d.schema, document_convert_options(d));
  if (o == nullptr) throw nb::python_error();
  return nb::steal(o);
}

// What a rejection says: the exception's `message` when that is a str (jsonschema's own errors), otherwise
// "<qualified type name>: <str(exception)>".
nb::str rejection_text(nb::handle exc) {
  PyObject* message = PyObject_GetAttrString(exc.ptr(), "message");
  if (message != nullptr) {
    if (PyUnicode_Check(message)) return nb::steal<nb::str>(message);
    Py_DECREF(message);
  } else {
    PyErr_Clear();  // no such attribute, or one that failed to compute: fall back on the exception's text
  }
  nb::object qualname = nb::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())),
                                                         "__qualname__"));
  if (!qualname.is_valid()) throw nb::python_error();
  nb::object text = nb::steal(PyObject_Str(exc.ptr()));
  if (!text.is_valid()) throw nb::python_error();
  nb::object joined = nb::steal(PyUnicode_FromFormat("%S: %S", qualname.ptr(), text.ptr()));
  if (!joined.is_valid()) throw nb::python_error();
  return nb::borrow<nb::str>(joined);
}

constexpr char kValidate[] = "validate";
constexpr Params<1> kSchemaParam{{"schema"}, 1};
nb::object validate(nb::handle self, Args args) {
  nb::object instance = values_of(document_of(self));
  nb::object schema = nb::borrow(args[0]);
  if (PyUnicode_Check(schema.ptr())) {
    nb::object json = nb::module_::import_("json");
    schema = json.attr("loads")(schema);
  }
  nb::object jsonschema = nb::module_::import_("jsonschema");
  nb::object check = jsonschema.attr("validate");
  nb::object kwnames = nb::steal(Py_BuildValue("(ss)", "instance", "schema"));
  if (!kwnames.is_valid()) throw nb::python_error();
  PyObject* call_args[] = {instance.ptr(), schema.ptr()};
  PyObject* result = PyObject_Vectorcall(check.ptr(), call_args, 0, kwnames.ptr());
  if (result != nullptr) {
    Py_DECREF(result);
    return nb::none();
  }
  // Interrupts and exits are not rejections of the document.
  if (!PyErr_ExceptionMatches(PyExc_Exception)) throw nb::python_error();
  nb::python_error rejected;  // takes the pending exception
  nb::str text = rejection_text(rejected.value());
  nb::object error = nb::steal(PyObject_CallOneArg(exception_class(ErrorClass::YamlValidateError), text.ptr()));
  if (!error.is_valid()) throw nb::python_error();
  PyException_SetCause(error.ptr(), rejected.value().inc_ref().ptr());  // steals the new reference
  PyException_SetContext(error.ptr(), rejected.value().inc_ref().ptr());
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw nb::python_error();
}

PyMethodDef g_defs[] = {
    method_def<kValidate, kSchemaParam, validate>(
        "validate($self, /, schema)\n--\n\n"
        "Validate the document against a JSON Schema (a dict, or a JSON string).\n\n"
        "Uses the `jsonschema` package; raises YamlValidateError with its message\n"
        "when the document does not conform."),
};

}  // namespace

void bind_document_validation(nb::handle cls) {
  for (PyMethodDef& def : g_defs) add_method(cls, def);
}

}  // namespace velmo::py
