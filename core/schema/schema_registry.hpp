// The process-wide registry of schemas by name: the four built-ins, and the definitions callers register.
#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "schema/custom_schema.hpp"
#include "schema/schema_handle.hpp"

namespace velmo {

// Names are stored verbatim. Lookups take the read lock, so loads never wait for each other; registration
// takes the write lock only for the two map updates, never while a definition compiles.
class SchemaRegistry {
public:
  static SchemaRegistry& instance();

  std::optional<SchemaHandle> lookup_schema(std::string_view name) const;
  std::shared_ptr<const CustomSchema> lookup_definition(std::string_view name) const;
  // Stores a handle to `schema` in `schemas` and the schema in `definitions`, replacing what either held under
  // `name` (a built-in name included).
  void register_compiled(std::string name, std::shared_ptr<const CustomSchema> schema);
  // Every name in `schemas`, in the map's order.
  std::vector<std::string> schema_names() const;

private:
  SchemaRegistry();

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept;
  };
  template <typename Value>
  using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

  mutable std::shared_mutex lock_;
  NameMap<SchemaHandle> schemas_;
  NameMap<std::shared_ptr<const CustomSchema>> definitions_;
};

// The handle stored under exactly `name`, if any.
std::optional<SchemaHandle> lookup_schema(std::string_view name);
// The handle a caller's name selects: the name lower-cased first, as names are asked for, then the name as
// written, since registration keeps a name with capitals as it is.
std::optional<SchemaHandle> lookup_schema_named(std::string_view name);
// The custom definition stored under exactly `name`; null when there is none.
std::shared_ptr<const CustomSchema> lookup_definition(std::string_view name);
void register_compiled_schema(std::string name, std::shared_ptr<const CustomSchema> schema);
std::vector<std::string> schema_names();

}  // namespace velmo
