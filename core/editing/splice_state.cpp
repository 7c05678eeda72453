#include "editing/splice_state.hpp"

#include "events/parser.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmo::editing {

bool has_lone_carriage_return(std::string_view text) {
  for (std::size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) {
    if (at + 1 >= text.size() || text[at + 1] != '\n') return true;
  }
  return false;
}

SpliceState::SpliceState(SharedText base) : base_(std::move(base)) {
  pieces_.push_back(Piece{false, true, {0, base_.size()}, {}, 0, {}});
}

const LineIndex& SpliceState::lines() {
  if (!lines_) lines_ = std::make_shared<const LineIndex>(base_.view());
  return *lines_;
}

bool SpliceState::apply(Splice splice) {
  if (splice.range.start > splice.range.end || splice.range.end > base_.size()) return false;
  return splice.kind == Splice::Kind::Insert ? insert(splice) : replace(splice);
}

bool SpliceState::goes_before(const Piece& fresh, const Piece& existing) const noexcept {
  // At one offset: lines appended to collections that end there come before lines inserted ahead of the node
  // that starts there; of appends, those into a deeper collection first, then in the order made. Lines inserted
  // ahead of a node go right before it, after those inserted there earlier (a node of the tree that has no
  // range yet is found by reading the text again, so "ahead of" always names the node at this offset).
  if (fresh.appends != existing.appends) return fresh.appends;
  if (fresh.appends) return fresh.owner.start > existing.owner.start;
  return false;
}

void SpliceState::move_leading_break(Piece& fresh, Piece& later) const {
  // After a last line without a line break, the lines inserted first start with one: lines that go in ahead of
  // them take it over.
  const std::string_view base = base_.view();
  if (fresh.range.start != base.size() || base.empty() || base.back() == '\n' || base.back() == '\r') return;
  const std::size_t length = later.text.starts_with("\r\n") ? 2 : later.text.starts_with('\n') ? 1 : 0;
  if (length == 0 || fresh.text.starts_with('\n') || fresh.text.starts_with('\r')) return;
  fresh.text.insert(0, later.text, 0, length);
  later.text.erase(0, length);
}

bool SpliceState::insert(Splice& splice) {
  const std::size_t at = splice.range.start;
  Piece fresh{true, splice.appends, {at, at}, splice.owner, ++serial_, std::move(splice.text)};
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    Piece& p = pieces_[i];
    if (p.range.end <= at && !(p.range.start == at && p.range.end == at)) continue;
    if (p.range.start < at) {
      if (p.inserted) return false;  // inside the range an earlier edit replaced
      Piece tail = p;
      tail.range.start = at;
      p.range.end = at;
      pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
      pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(fresh));
      return true;
    }
    // p starts at or after `at`: among zero-width pieces at `at`, find the place.
    if (p.inserted && p.range.start == at && p.range.end == at && !goes_before(fresh, p)) continue;
    if (p.inserted && p.range.start == at && p.range.end == at) move_leading_break(fresh, p);
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i), std::move(fresh));
    return true;
  }
  pieces_.push_back(std::move(fresh));
  return true;
}

bool SpliceState::replace(Splice& splice) {
  const BaseRange r = splice.range;
  for (const Piece& p : pieces_) {
    if (!p.inserted) continue;
    const bool cuts_start = p.range.start < r.start && r.start < p.range.end;
    const bool cuts_end = p.range.start < r.end && r.end < p.range.end;
    if (cuts_start || cuts_end) return false;
  }
  std::vector<Piece> out;
  out.reserve(pieces_.size() + 2);
  bool placed = false;
  auto place = [&] {
    if (placed) return;
    placed = true;
    if (splice.kind == Splice::Kind::Replace) {
      out.push_back(Piece{true, true, r, splice.owner, ++serial_, std::move(splice.text), splice.whole_node});
    }
  };
  for (Piece& p : pieces_) {
    if (!p.inserted) {
      if (p.range.end <= r.start) {
        out.push_back(std::move(p));
        continue;
      }
      if (p.range.start < r.start) out.push_back(Piece{false, true, {p.range.start, r.start}, {}, 0, {}});
      if (p.range.end > r.end) {
        place();
        out.push_back(Piece{false, true, {std::max(p.range.start, r.end), p.range.end}, {}, 0, {}});
      }
      continue;
    }
    const bool zero_width = p.range.start == p.range.end;
    const bool at_edge = zero_width && (p.range.start == r.start || p.range.start == r.end);
    // A collection inside an entry or item starts after its key or dash; one that spans exactly the same bytes
    // is the parent holding that single entry or item, a neighbour's owner.
    const bool inside = splice.owner.contains(p.owner) && (splice.whole_node || !(splice.owner == p.owner));
    if (at_edge && !inside) {
      // A neighbour's insertion: it stays on its side of the replaced lines.
      if (p.range.start == r.end) place();
      out.push_back(std::move(p));
      continue;
    }
    if (r.start <= p.range.start && p.range.end <= r.end) continue;  // rendered anew with the replaced node
    if (p.range.start >= r.end) place();
    out.push_back(std::move(p));
  }
  place();
  pieces_ = std::move(out);
  return true;
}

bool SpliceState::cuts_edit(BaseRange range, bool root) const noexcept {
  for (const Piece& p : pieces_) {
    if (!p.inserted || p.range.start == p.range.end) continue;
    const bool overlaps = p.range.start < range.end && range.start < p.range.end;
    if (overlaps && (!range.contains(p.range) || (p.whole && !root))) return true;
  }
  return false;
}

bool SpliceState::holds_edit(BaseRange range) const noexcept {
  for (const Piece& p : pieces_) {
    if (!p.inserted) continue;
    const bool zero_width = p.range.start == p.range.end;
    if (zero_width ? range.start < p.range.start && p.range.start < range.end
                   : p.range.start < range.end && range.start < p.range.end) {
      return true;
    }
  }
  return false;
}

bool SpliceState::edit_ends_at(std::size_t at) const noexcept {
  return std::any_of(pieces_.begin(), pieces_.end(), [&](const Piece& p) {
    return p.inserted && p.range.end == at && p.text.ends_with('\n');
  });
}

void SpliceState::adopt_findings(const SpliceState& other) {
  if (other.base_.view().data() != base_.view().data() || other.base_.size() != base_.size()) return;
  if (!lines_) lines_ = other.lines_;
  if (!question_mark_) question_mark_ = other.question_mark_;
  if (!lone_carriage_return_) lone_carriage_return_ = other.lone_carriage_return_;
  if (!directives_) directives_ = other.directives_;
  if (!layout_known_ && other.layout_known_) set_layout(other.layout_);
}

SharedText SpliceState::join() const {
  std::size_t total = 0;
  for (const Piece& p : pieces_) total += p.inserted ? p.text.size() : p.range.end - p.range.start;
  if (total > SharedText::kMaxBytes) total = SharedText::kMaxBytes;
  const std::string_view base = base_.view();
  return SharedText::written(total, [&](char* out) {
    char* const end = out + total;
    for (const Piece& p : pieces_) {
      const std::string_view part = p.inserted ? std::string_view(p.text)
                                               : base.substr(p.range.start, p.range.end - p.range.start);
      const std::size_t n = std::min<std::size_t>(part.size(), static_cast<std::size_t>(end - out));
      if (n != 0) std::memcpy(out, part.data(), n);  // an empty piece may have no data pointer
      out += n;
    }
  });
}

const TagDirectives& SpliceState::tag_directives(std::size_t stream_index) {
  if (directives_ && directives_->first == stream_index) return directives_->second;
  TagDirectives found;
  const std::string_view text = base_.view();
  if (text.find("%TAG") != std::string_view::npos) {
    events::Parser parser(text);
    events::Event event;
    std::size_t documents = 0;
    while (parser.next(event)) {
      if (event.type != events::EventType::DocumentStart || documents++ != stream_index) continue;
      for (auto& [handle, prefix] : parser.tag_directives()) found.push_back({std::move(handle), std::move(prefix)});
      break;
    }
  }
  directives_.emplace(stream_index, std::move(found));
  return directives_->second;
}

void SpliceState::rewrite_document() {
  rewrites_document_ = true;
  pieces_.clear();
  pieces_.push_back(Piece{false, true, {0, base_.size()}, {}, 0, {}});
}

void SpliceState::rebase(SharedText text) {
  rewrites_document_ = false;
  base_ = std::move(text);
  lines_.reset();
  question_mark_.reset();
  lone_carriage_return_.reset();
  directives_.reset();
  pieces_.clear();
  pieces_.push_back(Piece{false, true, {0, base_.size()}, {}, 0, {}});
}

}  // namespace velmo::editing

namespace velmo::editing {

void SpliceState::rebase_after_flush(SharedText text) {
  moves_.clear();
  growths_.clear();
  std::size_t at = 0;
  for (const Piece& p : pieces_) {
    const std::size_t size = p.inserted ? p.text.size() : p.range.end - p.range.start;
    if (p.range.start != p.range.end) {
      moves_.push_back(Move{p.range.start, p.range.end, at, size, !p.inserted});
    } else if (p.appends && size != 0) {
      growths_.push_back(Growth{p.owner.start, p.owner.end, at + size});
    } else if (size != 0) {
      fronts_.push_back(p.range.start);
    }
    at += size;
  }
  std::sort(growths_.begin(), growths_.end(),
            [](const Growth& a, const Growth& b) { return a.owner_end < b.owner_end; });
  old_base_ = base_;
  // Nodes that edits made have no ranges yet; reading the text again gives them theirs.
  const bool made_nodes = edited();
  rebase(std::move(text));
  ranges_stale = true;
  ranges_partial = ranges_partial || made_nodes;
}

std::optional<std::pair<std::size_t, std::size_t>> SpliceState::moved(std::size_t start,
                                                                      std::size_t end) const noexcept {
  // The last move that begins at or before `offset`.
  auto find = [&](std::size_t offset) -> const Move* {
    auto it = std::upper_bound(moves_.begin(), moves_.end(), offset,
                               [](std::size_t o, const Move& m) { return o < m.old_start; });
    return it == moves_.begin() ? nullptr : &*(it - 1);
  };
  const Move* first = find(start);
  if (first == nullptr || !first->kept || start >= first->old_end) {
    // Only the end of the text may lie past the last move.
    if (moves_.empty() || start != moves_.back().old_end || !moves_.back().kept) return std::nullopt;
    first = &moves_.back();
  }
  // Lines inserted ahead of an item on the node's first line now come first: where it starts is not known.
  auto front = std::upper_bound(fronts_.begin(), fronts_.end(), start);
  if (front != fronts_.begin() && old_base_.view().substr(*(front - 1), start - *(front - 1)).find('\n') ==
                                      std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t new_start = first->new_start + (start - first->old_start);
  if (end == start) return std::make_pair(new_start, new_start);
  const Move* last = find(end - 1);
  if (last == nullptr) return std::nullopt;
  std::size_t new_end;
  if (end > last->old_end) {
    // The node's last lines were deleted, and what now ends it (kept lines, or lines inserted there) is not
    // known here.
    return std::nullopt;
  }
  if (last->kept) {
    new_end = last->new_start + (end - last->old_start);
  } else {
    // Ends in rewritten lines: with them, before their last line feed, unless it ended with its own line feed
    // where they end (a block scalar, whose kept empty lines are its own): then after it.
    if (last->new_size == 0) return std::nullopt;
    const bool own_line_feed = end == last->old_end && old_base_.view()[end - 1] == '\n';
    new_end = last->new_start + last->new_size - (own_line_feed ? 0 : 1);
  }
  // Lines appended to a collection that ends where this node ends, and lies within it, end it now.
  auto it = std::lower_bound(growths_.begin(), growths_.end(), end,
                             [](const Growth& g, std::size_t e) { return g.owner_end < e; });
  for (; it != growths_.end() && it->owner_end == end; ++it) {
    if (it->owner_start >= start) new_end = std::max(new_end, it->new_end - 1);
  }
  return std::make_pair(new_start, new_end);
}

}  // namespace velmo::editing
