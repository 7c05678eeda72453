// A node that replaces another takes the old one's look.
#pragma once

#include "tree/node.hpp"

namespace velmo::editing {

// `fresh` with the comment, anchor and tag of `old` when both are of one kind (a tag of `fresh`'s own wins);
// collections also keep a flow style, and an untagged plain scalar keeps the old quoting or block style where
// its text reads back the same in it.
Node carry_over(Node fresh, const Node& old);

}  // namespace velmo::editing
