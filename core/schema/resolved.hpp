#pragma once

#include <cstdint>

namespace velmo {

// How to read an integer whose value is beyond 64 bits from its own text: the digits of `base` (2, 8, 10, 16,
// or 60 for YAML 1.1's sexagesimal groups of decimal digits joined by ':') start `digits_at` bytes into the text
// trimmed of white space and run to its end, perhaps with '_' between them (YAML 1.1); `negative` gives the sign.
struct BigInteger {
  std::uint8_t base;
  std::uint8_t digits_at;
  bool negative;
};

// What a plain scalar's text means under a schema. `Str` carries no text: the
// meaning is always the scalar's own text exactly as given, untrimmed.
class Resolved {
public:
  enum class Kind : std::uint8_t { Null, Bool, Int, Float, Str };

  static constexpr Resolved null() noexcept { return Resolved(Kind::Null); }
  static constexpr Resolved string() noexcept { return Resolved(Kind::Str); }
  static constexpr Resolved boolean(bool value) noexcept {
    Resolved r(Kind::Bool);
    r.value_.boolean = value;
    return r;
  }
  static constexpr Resolved integer(std::int64_t value) noexcept {
    Resolved r(Kind::Int);
    r.value_.integer = value;
    return r;
  }
  // An Int whose value does not fit 64 bits: read it from the text with big_integer_digits (number_text.hpp).
  static constexpr Resolved big_integer(BigInteger form) noexcept {
    Resolved r(Kind::Int);
    r.value_.big = form;
    r.big_ = true;
    return r;
  }
  static constexpr Resolved floating(double value) noexcept {
    Resolved r(Kind::Float);
    r.value_.real = value;
    return r;
  }

  constexpr Kind kind() const noexcept { return kind_; }
  constexpr bool is_str() const noexcept { return kind_ == Kind::Str; }

  // Each accessor may be called only for its own kind.
  constexpr bool as_bool() const noexcept { return value_.boolean; }
  constexpr std::int64_t as_int() const noexcept { return value_.integer; }  // not for a big integer
  constexpr bool is_big_integer() const noexcept { return big_; }
  constexpr BigInteger as_big_integer() const noexcept { return value_.big; }
  constexpr double as_float() const noexcept { return value_.real; }

private:
  constexpr explicit Resolved(Kind kind) noexcept : kind_(kind) {}

  union Value {
    std::int64_t integer = 0;
    double real;
    bool boolean;
    BigInteger big;
  };
  Value value_{};
  Kind kind_;
  bool big_ = false;
};

}  // namespace velmo
