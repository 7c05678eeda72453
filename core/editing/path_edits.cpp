#include "editing/path_edits.hpp"

namespace velmo::editing {

namespace {
EditResult todo() { return EditError{EditError::Kind::Failed, {}}; }
}  // namespace

EditResult set_path(Document&, const Path&, Node, bool) { return todo(); }
EditResult delete_path(Document&, const Path&) { return todo(); }
EditResult insert_path(Document&, const Path&, std::int64_t, Node) { return todo(); }
EditResult append_path(Document&, const Path&, Node) { return todo(); }
EditResult rename_path(Document&, const Path&, std::string_view) { return todo(); }
EditResult move_path(Document&, const Path&, const Path&) { return todo(); }
EditResult set_many_path(Document&, std::vector<std::pair<Path, Node>>) { return todo(); }
EditResult sort_keys_path(Document&, const Path&) { return todo(); }
std::optional<SerializeError> flush(Document&) { return std::nullopt; }

}  // namespace velmo::editing
