// YamlStream: the events of a file or file object of any size, parsed one per __next__ in constant memory.
#pragma once

#include <nanobind/nanobind.h>

#include <memory>

#include "events/chunked_input.hpp"

namespace velmo::py {

// A new YamlStream over `input`; nothing is read yet. The interpreter lock must be held.
nanobind::object make_yaml_stream(std::unique_ptr<events::ChunkedInput> input);

// Adds the class YamlStream to `m`: for isinstance tests and annotations (it still cannot be instantiated).
void bind_yaml_stream_class(nanobind::module_& m);

}  // namespace velmo::py
