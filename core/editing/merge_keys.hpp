// Merge keys of an edited text. A document loaded with merges resolved holds copies of the merged entries and
// no `<<` entries, while its text keeps them: what those entries name, and what they bring into each mapping,
// is found by reading the text again.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editing/document.hpp"
#include "editing/editor.hpp"
#include "editing/path.hpp"
#include "tree/node.hpp"

namespace velmo::editing {

// anchor_in_use, counting the merges of the text as uses too (`<<: *a`, `<<: [*a, *b]`); with `at`, the path of
// `removed`, merges inside it go with it and do not count.
std::optional<std::string> anchor_in_use(const Document& doc, const Node& removed, bool keep_own,
                                        const Path* at = nullptr);

// Whether a merge of the text names `name`.
bool merge_names(const Document& doc, std::string_view name);

// After an edit's splices, before its undo steps are kept: each mapping whose merged entries the text now gives
// otherwise (a merge source changed, an own key that hid a merged one went) takes them as reading the text gives.
void follow_merges(Editor& ed);

// Whether the mapping at `path` has a merge entry in the text (which the tree does not show).
bool has_merge_entry(const Document& doc, const Path& path);

// Sets the value of the merge entry of the mapping at the end of `chain` (`path` leads to it) in the text. None
// when that mapping has no merge entry in the text (a new "<<" key is an ordinary one); otherwise the edit's
// result. The mapping's merged entries follow at the end of the edit (follow_merges).
// `value` is taken only when the result is not none.
std::optional<std::optional<EditError>> set_merge_value(Editor& ed, const Chain& chain, const Path& path,
                                                        Node& value);

// After the entries of the mapping at `path` were put in a new order (entry i the one that was at order[i]): the
// name of a merge of the text inside one of its entries that would now come before the anchor it names, defined
// in a later entry, or none.
std::optional<std::string> merge_ahead_of_anchor(const Document& doc, const Node& mapping, const Path& path,
                                                 std::span<const std::size_t> order);

// While alive, each mapping inside the node at chain[depth] that the text writes with a merge entry holds that
// entry again instead of its merged-in copies, so that lines written anew for it keep the merge (written out,
// the copies would stop following their source). Mappings that did not come from the text are left alone.
class MergeEntriesBack {
 public:
  MergeEntriesBack(Editor& ed, const Chain& chain, std::size_t depth);
  ~MergeEntriesBack();
  MergeEntriesBack(const MergeEntriesBack&) = delete;
  MergeEntriesBack& operator=(const MergeEntriesBack&) = delete;

 private:
  std::vector<std::pair<Node*, Pairs>> saved_;  // in the order the mappings were changed
};

}  // namespace velmo::editing
