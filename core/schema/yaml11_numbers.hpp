#pragma once

#include <optional>
#include <string_view>

#include "schema/resolved.hpp"

namespace velmo {

// The numbers of the YAML 1.1 int and float types that read differently from the core schema or not at all
// there: octal with a leading 0 (0644 is 420), 0b binary, 0x hex, '_' between digits (1_000, 0x_FF, 1_0.5),
// and base 60 (190:20:30 is 685230, 1:30.5 is 90.5). A sign may lead each. Nothing for any other text, which
// core's rules then read (decimal integers and floats alike, so those keep core's fast path).
// `t` is trimmed of white space.
std::optional<Resolved> resolve_yaml11_number(std::string_view t);

}  // namespace velmo
