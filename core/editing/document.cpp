/*
 * Defines Document's constructor, move operations and destructor here, where SpliceState, owned by
 * a unique_ptr, is a complete type.
 */
#include "editing/document.hpp"

#include "editing/splice_state.hpp"

namespace velmo::editing {

Document::Document(Node r, std::optional<SharedText> s) : root(std::move(r)), source(std::move(s)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

}  // namespace velmo::editing
