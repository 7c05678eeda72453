#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "schema/value_type.hpp"

namespace velmo {

// One structural rule of a schema's `validate` section, as compiled from its definition.
struct ValidateRule {
  enum class Check : std::uint8_t {
    Type,          // a scalar at the path resolves to `type`
    SequenceOf,    // every scalar item of a sequence at the path does
    MappingOf,     // every scalar value of a mapping at the path does
    RequiredOnly,  // only that the path is there and not null
  };

  std::optional<std::string> path;  // absent: the rule applies to every node
  Check check = Check::RequiredOnly;
  ValueType type = ValueType::Null;  // for Type, SequenceOf and MappingOf
  bool required = false;
};

}  // namespace velmo
