// Which flow collections of the text being edited stand over several lines, and how, so that writing their
// entry or item anew keeps them so.
#pragma once

#include <string_view>

#include "editing/region.hpp"
#include "serializer/serialize_options.hpp"
#include "tree/node.hpp"

namespace velmo::editing {

// The flow collections inside `node` (itself included) whose bytes in the base text span more than one line,
// with the columns they were written at. Collections without a range (new ones) are left out.
void find_flow_lines(const Node& node, const Regions& regions, std::string_view base, FlowLayouts& out);

}  // namespace velmo::editing
