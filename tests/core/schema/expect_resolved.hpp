// Expected scalar meanings for table-driven resolution tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "schema/resolved.hpp"

namespace velmo::testing {

// The expected result for one scalar. matches always checks kind first, then compares only the
// field that belongs to that kind; the other fields keep their zero defaults.
struct Expected {
  Resolved::Kind kind;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0.0;
  // A nonzero big_base marks an expected big integer; matches then compares only base and sign,
  // never the digits.
  int big_base = 0;  // an Int beyond 64 bits, read in this base from its text
  bool big_negative = false;
};

// The helpers fill the aggregate in declaration order, so int_ sets integer as the third member
// and float_ sets real as the fourth, zeroing everything before it.
inline Expected null_() { return {Resolved::Kind::Null}; }
inline Expected str_() { return {Resolved::Kind::Str}; }
inline Expected bool_(bool b) { return {Resolved::Kind::Bool, b}; }
inline Expected int_(std::int64_t i) { return {Resolved::Kind::Int, false, i}; }
inline Expected big_(int base, bool negative = false) { return {Resolved::Kind::Int, false, 0, 0.0, base, negative}; }
inline Expected float_(double d) { return {Resolved::Kind::Float, false, 0, d}; }

// Gives readable names for failure messages; "?" covers a value outside the five listed
// enumerators.
inline const char* kind_name(Resolved::Kind kind) {
  switch (kind) {
    case Resolved::Kind::Null: return "Null";
    case Resolved::Kind::Bool: return "Bool";
    case Resolved::Kind::Int: return "Int";
    case Resolved::Kind::Float: return "Float";
    case Resolved::Kind::Str: return "Str";
  }
  return "?";
}

// Floats compare by bit pattern (so -0.0 differs from 0.0), except that any NaN matches any NaN.
inline ::testing::AssertionResult matches(const Resolved& got, const Expected& want) {
  if (got.kind() != want.kind) {
    return ::testing::AssertionFailure() << "kind " << kind_name(got.kind()) << ", expected " << kind_name(want.kind);
  }
  switch (want.kind) {
    case Resolved::Kind::Bool:
      if (got.as_bool() != want.boolean) return ::testing::AssertionFailure() << "bool " << got.as_bool();
      break;
    case Resolved::Kind::Int:
      // Both sides must agree on big versus 64-bit before any value is compared, e.g.
      // "9223372036854775808" fails int_ but passes big_(10).
      if (got.is_big_integer() != (want.big_base != 0)) {
        return ::testing::AssertionFailure() << (got.is_big_integer() ? "a big integer" : "a 64-bit integer");
      }
      if (want.big_base != 0) {
        const BigInteger form = got.as_big_integer();
        if (form.base != want.big_base || form.negative != want.big_negative) {
          return ::testing::AssertionFailure() << "big integer of base " << int{form.base} << ", negative "
                                               << form.negative;
        }
      } else if (got.as_int() != want.integer) {
        return ::testing::AssertionFailure() << "int " << got.as_int();
      }
      break;
    case Resolved::Kind::Float: {
      const double g = got.as_float();
      // memcmp on the bit patterns tells -0.0 from 0.0, which == would treat as equal.
      if (std::isnan(want.real) ? !std::isnan(g) : std::memcmp(&g, &want.real, sizeof g) != 0) {
        return ::testing::AssertionFailure() << "float " << g << " expected " << want.real;
      }
      break;
    }
    // Null and Str carry no value, so a matching kind is enough.
    default:
      break;
  }
  return ::testing::AssertionSuccess();
}

// One table row: the text to resolve and what it must resolve to.
struct Case {
  std::string_view text;
  Expected want;
};

}  // namespace velmo::testing
