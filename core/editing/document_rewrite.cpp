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

std::string_view comment_text(const Node* holder) {
  return holder == nullptr ? std::string_view() : holder->comment()->text.view();
}

// The last line of a comment, which stands right above what it is written for.
std::string_view last_line(std::string_view text) {
  if (const std::size_t nl = text.rfind('\n'); nl != std::string_view::npos) text.remove_prefix(nl + 1);
  return text;
}

// The lines that replace the document's own in the base of `state`, and their range.
std::variant<Splice, SerializeError> document_lines(Document& doc, SpliceState& state) {
  const std::string_view base = state.text();
  // The text the splices were made over reads back: the root found there tells where the document's lines are.
  const std::optional<Node> fresh = reread_root(state.base(), doc.load_options, doc.stream_index,
                                                doc.stream_has_many);
  const Regions regions(state);
  std::optional<Place> place;
  if (fresh) place = regions.document(*fresh);
  // The standalone comment the root's lines start with stays where it stands above them when the tree still
  // has it; otherwise the tree's is written with the lines (one the text held inside them is replaced with them).
  const Node* mine = leading_comment_holder(&doc.root);
  const Node* theirs = fresh ? leading_comment_holder(&*fresh) : nullptr;
  const bool theirs_above =
      place && theirs != nullptr && regions.comment_above(place->lines.start, last_line(comment_text(theirs)));
  bool comment_stays = theirs_above && mine != nullptr && comment_text(mine) == comment_text(theirs);
  if (!place) {
    // No node at all (a text of comments only): the root goes after them. A text that does not read back (never
    // one that was loaded or joined from splices) is written whole.
    const std::size_t at = fresh ? base.size() : 0;
    Place end;
    end.lines = {at, base.size()};
    end.node = end.lines;
    place = end;
    comment_stays = false;
  } else if (!comment_stays && theirs_above && place->prefix == 0) {
    // The root's comment changed: the comment lines directly above it go, and the tree's comment is written.
    place->lines.start = regions.extend_over_comment_lines(place->lines.start);
  }
  if (!state.layout_known()) state.set_layout(measure_layout(fresh ? *fresh : doc.root, regions));
  auto written = render_root(doc.root, state, doc.stream_index, *place, state.layout(), comment_stays);
  if (auto* e = std::get_if<SerializeError>(&written)) return *e;
  std::string lines = std::move(std::get<std::string>(written));
  // After a last line without a line feed, the new lines start with one.
  if (place->lines.start == base.size() && !base.empty() && base.back() != '\n' && base.back() != '\r') {
    lines.insert(0, state.layout().crlf ? "\r\n" : "\n");
  }
  return Splice{Splice::Kind::Replace, std::move(lines), place->lines, place->node, true, true};
}

// `text` with each carriage return that is not followed by a line feed made a line feed: the same offsets, with
// the lines that the line index finds.
SharedText lines_by_line_feeds(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r' && (i + 1 >= out.size() || out[i + 1] != '\n')) out[i] = '\n';
  }
  return SharedText::copy_of(out);
}

}  // namespace

std::optional<SerializeError> write_document_lines(Document& doc) {
  SpliceState& state = *doc.splice;
  if (!state.breaks_at_lone_carriage_returns()) {
    auto splice = document_lines(doc, state);
    if (auto* e = std::get_if<SerializeError>(&splice)) return *e;
    state.apply(std::move(std::get<Splice>(splice)));
    return std::nullopt;
  }
  // Lines that end with a carriage return alone: found in a copy where they end with a line feed, and written
  // with the text's own line ends.
  SpliceState by_line_feeds(lines_by_line_feeds(state.text()));
  auto splice = document_lines(doc, by_line_feeds);
  if (auto* e = std::get_if<SerializeError>(&splice)) return *e;
  Splice& s = std::get<Splice>(splice);
  const std::string_view text = state.text();
  const std::size_t first_break = text.find_first_of("\r\n");
  const bool cr_only = first_break != std::string_view::npos && text[first_break] == '\r' &&
                       (first_break + 1 >= text.size() || text[first_break + 1] != '\n');
  if (cr_only) {
    for (char& c : s.text) {
      if (c == '\n') c = '\r';
    }
  }
  state.apply(std::move(s));
  return std::nullopt;
}

}  // namespace velmo::editing
