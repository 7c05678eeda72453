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

// The text of a load function's input, as UTF-8. A str is read in place. Bytes-like objects (bytes, bytearray,
// memoryview, anything with the buffer protocol, or a sequence of integers 0..255) and file objects (anything
// with a read method, read(65536) at a time; text or binary) are decoded: UTF-8, or UTF-16 or UTF-32 when a byte
// order mark or the null bytes around an ASCII first character say so. Bytes in no valid encoding raise
// YamlParseError placed where they go wrong; other objects raise YamlTypeError ("Expected str or bytes"). The
// view is into the str or bytes object (valid while it lives, also with the interpreter lock released) or into
// `storage`.
std::string_view input_text(nanobind::handle yaml, std::string& storage);
// The same for anything but a str.
std::string_view decoded_input(nanobind::handle yaml, std::string& storage);
// The input copied into a shared source; a text too long for one (4 GiB) raises the parse error loading it
// would, rather than being cut.
SharedText source_from_input(nanobind::handle yaml);
// A caller's text copied into a shared source, as above.
SharedText source_copy(std::string_view text);
// input_text, where the text may also be kept in a shared source: read in place where the object cannot change
// (a str, a bytes object in UTF-8), else copied into `copy`, which the view then points into.
std::string_view utf8_of_str_or_bytes(nanobind::handle yaml, SharedText& copy);

// The whole file at `path` as UTF-8 text (decoded from UTF-16 or UTF-32 as its first bytes say); raises OSError
// ("file-read-error") on failure: of the subclass the system's error number calls for, with errno, strerror and
// filename set.
SharedText source_from_file(std::string_view path);
// The same read into `content`, touching no Python object (so it may run with the interpreter lock released);
// a failure is the OSError's error value.
std::optional<Error> read_text_file(std::string_view path, std::string& content);
// The steps of that read: the file's bytes (0, or the system's error number), and their decoding in place (the
// failure's detail, "stream did not contain valid UTF-8", when they are not valid in their encoding).
int read_file_bytes(std::string_view path, std::string& content);
std::optional<std::string> decode_file_text(std::string& content);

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
// The same for a load function's input (see input_text).
nanobind::object load_input_values(nanobind::handle yaml, const SchemaHandle& schema,
                                   const load::LoadOptions& options, bool all_documents);

// The Python value of a root loaded from `text` with `options`: aliases are expanded when the text has an
// anchor at all, the value nests no deeper than max_depth, and keys that meet in the dict are duplicates unless
// duplicates are allowed.
nanobind::object value_of(const Node& root, const SchemaHandle& schema, std::string_view text,
                          const load::LoadOptions& options, std::optional<std::size_t> document = std::nullopt);

}  // namespace velmo::py
