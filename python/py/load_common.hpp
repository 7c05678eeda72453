// The steps every load entry point shares: input decoding, schema resolution, the load itself with the
// interpreter lock released, and conversion of the result.
#pragma once

#include <nanobind/nanobind.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.hpp"
#include "load/load.hpp"
#include "schema/schema_handle.hpp"
#include "tree/node.hpp"
#include "tree/shared_text.hpp"

namespace velmo::py {

// `parse` input: a str, or a bytes-like object (bytes, bytearray, or a sequence of integers 0..255) holding
// strict UTF-8. Raises YamlParseError for invalid UTF-8 and YamlTypeError for anything else.
SharedText source_from_str_or_bytes(nanobind::handle yaml);
// A caller's text copied into a shared source; a text too long for one (4 GiB) raises the parse error loading it
// would, rather than being cut.
SharedText source_copy(std::string_view text);
// The same text, read in place where the object cannot change (a str's UTF-8 form, a bytes object's bytes): the
// view is valid while `yaml` lives, also with the interpreter lock released. Other objects are copied into
// `copy`, which the view then points into.
std::string_view utf8_of_str_or_bytes(nanobind::handle yaml, SharedText& copy);

// The whole file at `path` as UTF-8 text; raises OSError ("file-read-error") on failure.
SharedText source_from_file(std::string_view path);
// The same read into `content`, touching no Python object (so it may run with the interpreter lock released);
// a failure is the OSError's error value.
std::optional<Error> read_text_file(std::string_view path, std::string& content);

// Raises YamlTypeError with the "Unsupported schema" text for an unknown name.
SchemaHandle schema_from_name(std::string_view name);

// Loads with the interpreter lock released; a failure raises its exception.
Node load_one_released(const SharedText& source, const load::LoadOptions& options);
std::vector<Node> load_all_released(const SharedText& source, const load::LoadOptions& options);

// The values of `text` for safe_load (its one document's value, None for a text without a document; a second
// document raises) or safe_loads (`all_documents`: a list of every document's). Registered tag handlers and
// custom types apply. The lock is released while the text is parsed.
nanobind::object load_values(std::string_view text, const SchemaHandle& schema, const load::LoadOptions& options,
                             bool all_documents);

// The Python value of a root loaded from `text` with `options`: aliases are expanded when the text has an
// anchor at all, the value nests no deeper than max_depth, and keys that meet in the dict are duplicates unless
// duplicates are allowed.
nanobind::object value_of(const Node& root, const SchemaHandle& schema, std::string_view text,
                          const load::LoadOptions& options);

}  // namespace velmo::py
