#include "schema/resolved_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "emit/format_float.hpp"
#include "schema/number_text.hpp"
#include "text/unicode.hpp"
#include "tree/node.hpp"

namespace velmo {

namespace {

// The Float form: shortest round-trip digits with at least one after the point, exponent form from 1e16 up and
// below 1e-4, NaN, inf, -inf.
void append_float_debug(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
    return;
  }
  const double magnitude = std::fabs(x);
  if (magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
    append_float(out, x);  // positional, with ".0" when it has no point
    return;
  }
  char text[40];
  const auto [end, error] = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
  (void)error;  // the buffer covers every finite value
  const std::string_view scientific(text, static_cast<std::size_t>(end - text));
  const std::size_t e_at = scientific.find('e');
  out += scientific.substr(0, e_at + 1);
  std::string_view exponent = scientific.substr(e_at + 1);
  if (exponent.front() == '-') out += '-';
  if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += exponent;
}

}  // namespace

void append_resolved(std::string& out, const Resolved& resolved, std::string_view text) {
  switch (resolved.kind()) {
    case Resolved::Kind::Null: out += "Null"; return;
    case Resolved::Kind::Bool: out += resolved.as_bool() ? "Bool(true)" : "Bool(false)"; return;
    case Resolved::Kind::Int: {
      if (resolved.is_big_integer()) {
        out += "Int(";
        out += big_integer_decimal(text::trim_white_space_quick(text), resolved.as_big_integer());
        out += ')';
        return;
      }
      char digits[24];
      const auto [end, error] = std::to_chars(digits, digits + sizeof digits, resolved.as_int());
      (void)error;  // 24 characters hold any int64
      out += "Int(";
      out.append(digits, end);
      out += ')';
      return;
    }
    case Resolved::Kind::Float:
      out += "Float(";
      append_float_debug(out, resolved.as_float());
      out += ')';
      return;
    case Resolved::Kind::Str:
      out += "Str(";
      append_debug_quoted(out, text);
      out += ')';
      return;
  }
}

}  // namespace velmo
