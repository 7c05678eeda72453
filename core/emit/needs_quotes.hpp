#pragma once

#include <string_view>

#include "schema/schema_handle.hpp"

namespace velmo {

// Whether a string taken from the host must be written quoted so that it
// reads back as the same string, by our reader under any schema and by other
// YAML 1.1 and 1.2 readers: it would otherwise read as null, a boolean or a
// number under the core schema, or as a boolean, number, timestamp, value or
// merge key under YAML 1.1 (yes, No, ON, y, 0b101, 1_000, 1:20, 2001-12-14,
// "=", "<<"), it starts or ends with a space, or it holds a character that
// plain text cannot carry (C0 and C1 controls, DEL, U+00A0, U+FEFF, the line
// and paragraph separators, and code points whose low 16 bits are FFFE or
// FFFF). Indicators such as ':' or '#' are the plain writer's concern, not
// this test's.
// The text is UTF-8; malformed bytes do not by themselves call for quotes.
bool needs_quotes(std::string_view text) noexcept;

// The same, and also where `schema`, the one the text will be read with, would not read it as a string (a
// custom schema's rule for "none", say).
bool needs_quotes(std::string_view text, const SchemaHandle& schema);

}  // namespace velmo
