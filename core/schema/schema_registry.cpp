/*
 * Keeps one process-wide registry behind a shared_mutex, made of a handle map that find_schema
 * consults and a definition map of compiled custom schemas, both keyed by the verbatim name. The
 * free functions forward to the singleton. Readers share the lock, while registration holds it
 * exclusively, once per map, handles first.
 */
#include "schema/schema_registry.hpp"

#include <mutex>
#include <utility>

#include "schema/unicode_lower.hpp"
#include "tree/keyed_hasher.hpp"

namespace velmo {

std::size_t SchemaRegistry::NameHash::operator()(std::string_view name) const noexcept {
  // Keyed per process: the listing order is not something callers can come to rely on.
  KeyedHasher hasher;
  hasher.add_bytes(name);
  return static_cast<std::size_t>(hasher.finish());
}

SchemaRegistry::SchemaRegistry() {
  // Seeded under the canonical names, so schema_names lists them, and a registration under one of
  // them replaces the seeded handle instead of adding a second entry.
  schemas_.emplace("failsafe", SchemaHandle::failsafe());
  schemas_.emplace("json", SchemaHandle::json());
  schemas_.emplace("core", SchemaHandle::core());
  schemas_.emplace("yaml1.1", SchemaHandle::yaml11());
}

SchemaRegistry& SchemaRegistry::instance() {
  static SchemaRegistry registry;
  return registry;
}

std::optional<SchemaHandle> SchemaRegistry::lookup_schema(std::string_view name) const {
  std::shared_lock guard(lock_);
  // The transparent hash and std::equal_to<> let a string_view be looked up without building a
  // std::string.
  const auto found = schemas_.find(name);
  if (found == schemas_.end()) return std::nullopt;
  return found->second;
}

std::shared_ptr<const CustomSchema> SchemaRegistry::lookup_definition(std::string_view name) const {
  std::shared_lock guard(lock_);
  const auto found = definitions_.find(name);
  if (found == definitions_.end()) return nullptr;
  return found->second;
}

void SchemaRegistry::register_compiled(std::string name, std::shared_ptr<const CustomSchema> schema) {
  SchemaHandle handle = SchemaHandle::custom(schema);
  // The replaced entries are released after the lock: a schema's last reference may go with them.
  SchemaHandle replaced_handle;
  std::shared_ptr<const CustomSchema> replaced_schema;
  {
    std::unique_lock guard(lock_);
    // `name` is copied here and moved only into the second map, so both maps get the same key.
    auto [slot, added] = schemas_.try_emplace(name, handle);
    if (!added) replaced_handle = std::exchange(slot->second, std::move(handle));
  }
  {
    std::unique_lock guard(lock_);
    auto [slot, added] = definitions_.try_emplace(std::move(name), schema);
    if (!added) replaced_schema = std::exchange(slot->second, std::move(schema));
  }
}

std::vector<std::string> SchemaRegistry::schema_names() const {
  std::shared_lock guard(lock_);
  std::vector<std::string> names;
  names.reserve(schemas_.size());
  for (const auto& entry : schemas_) names.push_back(entry.first);
  return names;
}

std::optional<SchemaHandle> lookup_schema(std::string_view name) {
  return SchemaRegistry::instance().lookup_schema(name);
}

std::optional<SchemaHandle> lookup_schema_named(std::string_view name) {
  // For example, "MySchema" tries "myschema" first, then "MySchema".
  if (auto found = lookup_schema(to_lower_unicode(name))) return found;
  return lookup_schema(name);
}

std::shared_ptr<const CustomSchema> lookup_definition(std::string_view name) {
  return SchemaRegistry::instance().lookup_definition(name);
}

void register_compiled_schema(std::string name, std::shared_ptr<const CustomSchema> schema) {
  SchemaRegistry::instance().register_compiled(std::move(name), std::move(schema));
}

std::vector<std::string> schema_names() { return SchemaRegistry::instance().schema_names(); }

}  // namespace velmo
