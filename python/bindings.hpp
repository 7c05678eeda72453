// Registration of the module's functions and classes, one function per source file.
#pragma once

#include <nanobind/nanobind.h>

namespace velmo::py {

void bind_language_functions(nanobind::module_& m);
void bind_document(nanobind::module_& m);
void bind_document_walks(nanobind::handle cls);
void bind_load_functions(nanobind::module_& m);
void bind_yaml_class(nanobind::module_& m);
void bind_tag_functions(nanobind::module_& m);
// The schema registry: register_schema, load_schema, list_schemas.
void bind_schema_functions(nanobind::module_& m);
// Custom type plugins: register_type and the functions around it.
void bind_type_functions(nanobind::module_& m);
// Event streams: parse_stream and StreamIterator.
void bind_stream_functions(nanobind::module_& m);
// Emission: the dump functions, YamlDocument's output methods, and YAML's writers.
void bind_dump_functions(nanobind::module_& m);
void bind_document_output(nanobind::handle cls);
void bind_yaml_writers(nanobind::handle cls);
// read_markdown and read_markdown_str.
void bind_front_matter_functions(nanobind::module_& m);
// Structural validation: validate_against_schema, validate_against_registered_schema.
void bind_validate_functions(nanobind::module_& m);

}  // namespace velmo::py
