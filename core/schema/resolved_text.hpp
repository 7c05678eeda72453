// Resolved scalars as validation messages show them.
#pragma once

#include <string>
#include <string_view>

#include "schema/resolved.hpp"

namespace velmo {

// A resolved scalar as messages show it: Null, Bool(true), Int(5), Float(0.5), Float(1e20) (shortest round-trip
// digits, exponent form from 1e16 up and below 1e-4, NaN, inf, -inf), Str("text").
// `text` is the scalar's text, the value of a Str.
void append_resolved(std::string& out, const Resolved& resolved, std::string_view text);

}  // namespace velmo
