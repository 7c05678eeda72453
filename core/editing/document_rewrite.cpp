#include "editing/document_rewrite.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "editing/editor.hpp"
#include "editing/rebase.hpp"
#include "editing/region.hpp"
#include "editing/splice_state.hpp"
#include "editing/text_layout.hpp"

namespace velmo::editing {

namespace {

// Whether two roots start with the same standalone comment (or both with none).
bool same_leading_comment(const Node& a, const Node& b) {
  const Node* x = leading_comment_holder(&a);
  const Node* y = leading_comment_holder(&b);
  if (x == nullptr || y == nullptr) return x == y;
  return x->comment()->text.view() == y->comment()->text.view();
}

}  // namespace

std::optional<SerializeError> write_document_lines(Document& doc) {
  SpliceState& state = *doc.splice;
  const std::string_view base = state.text();
  // The text the splices were made over reads back: the root found there tells where the document's lines are.
  const std::optional<Node> fresh = reread_root(state.base(), doc.load_options, doc.stream_index,
                                                doc.stream_has_many);
  const Regions regions(state);
  std::optional<Place> place;
  if (fresh) place = regions.document(*fresh);
  bool comment_stays = fresh && place && same_leading_comment(doc.root, *fresh);
  if (!place) {
    // No node at all (a text of comments only): the root goes after them. A text that does not read back (never
    // one that was loaded or joined from splices) is written whole.
    const std::size_t at = fresh ? base.size() : 0;
    Place end;
    end.lines = {at, base.size()};
    end.node = end.lines;
    place = end;
    comment_stays = false;
  } else if (!comment_stays && place->prefix == 0 && fresh && leading_comment_holder(&*fresh) != nullptr) {
    // The root's comment changed: the comment lines directly above it go, and the tree's comment is written.
    place->lines.start = regions.extend_over_comment_lines(place->lines.start);
  }
  if (!state.layout_known()) state.set_layout(measure_layout(fresh ? *fresh : doc.root, regions));
  auto written = render_root(doc.root, state, *place, state.layout(), comment_stays);
  if (auto* e = std::get_if<SerializeError>(&written)) return *e;
  std::string lines = std::move(std::get<std::string>(written));
  // After a last line without a line feed, the new lines start with one.
  if (place->lines.start == base.size() && !base.empty() && base.back() != '\n') {
    lines.insert(0, state.layout().crlf ? "\r\n" : "\n");
  }
  state.apply(Splice{Splice::Kind::Replace, std::move(lines), place->lines, place->node, true, true});
  return std::nullopt;
}

}  // namespace velmo::editing
