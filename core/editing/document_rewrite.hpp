// The last resort of an edit that cannot be written as splices of its own lines.
#pragma once

#include <optional>

#include "editing/document.hpp"
#include "serializer/serialize_options.hpp"

namespace velmo::editing {

// Writes the lines of the document's root anew from its tree, as one splice of its spliced text (whose document
// lines wait for it: `SpliceState::rewrites_document`). Every byte around them stays: the other documents of a
// stream, document markers and directives, the comments above the root, a byte-order mark; the new lines end as
// the text's lines do. Only a text where the root has no lines of its own (comments only) gets it at its end.
std::optional<SerializeError> write_document_lines(Document& doc);

}  // namespace velmo::editing
