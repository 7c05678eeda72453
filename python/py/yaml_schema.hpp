// What the YAML class's writers need of a YAML object's settings.
#pragma once

#include <nanobind/nanobind.h>

#include "schema/schema_handle.hpp"

namespace velmo::py {

// The schema a YAML object reads with, which its writers quote for; raises TypeError for an instance that was
// never initialised.
SchemaHandle yaml_schema(nanobind::handle self);

}  // namespace velmo::py
