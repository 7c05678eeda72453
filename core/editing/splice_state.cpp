#include "editing/splice_state.hpp"

#include <utility>

namespace velmo::editing {

SpliceState::SpliceState(SharedText base) : base_(std::move(base)) {
  pieces_.push_back(Piece{false, true, {0, base_.size()}, {}, 0, {}});
}

const LineIndex& SpliceState::lines() {
  if (!lines_) lines_.emplace(base_.view());
  return *lines_;
}

bool SpliceState::apply(Splice splice) {
  if (splice.range.start > splice.range.end || splice.range.end > base_.size()) return false;
  return splice.kind == Splice::Kind::Insert ? insert(splice) : replace(splice);
}

bool SpliceState::goes_before(const Piece& fresh, const Piece& existing) const noexcept {
  // At one offset: lines appended to collections that end there come before lines inserted ahead of a node that
  // starts there; of appends, those into a deeper collection first, then in the order made; of insertions ahead
  // of one node, the latest first.
  if (fresh.appends != existing.appends) return fresh.appends;
  if (fresh.appends) return fresh.owner.start > existing.owner.start;
  return fresh.owner.start <= existing.owner.start;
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
      out.push_back(Piece{true, true, r, splice.owner, ++serial_, std::move(splice.text)});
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
    if (at_edge && !splice.owner.contains(p.owner)) {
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

bool SpliceState::cuts_edit(BaseRange range) const noexcept {
  for (const Piece& p : pieces_) {
    if (!p.inserted || p.range.start == p.range.end) continue;
    const bool overlaps = p.range.start < range.end && range.start < p.range.end;
    if (overlaps && !range.contains(p.range)) return true;
  }
  return false;
}

std::string SpliceState::join() const {
  std::size_t total = 0;
  for (const Piece& p : pieces_) total += p.inserted ? p.text.size() : p.range.end - p.range.start;
  std::string out;
  out.reserve(total);
  const std::string_view base = base_.view();
  for (const Piece& p : pieces_) {
    if (p.inserted) {
      out += p.text;
    } else {
      out.append(base.substr(p.range.start, p.range.end - p.range.start));
    }
  }
  return out;
}

void SpliceState::rebase(SharedText text) {
  base_ = std::move(text);
  lines_.reset();
  pieces_.clear();
  pieces_.push_back(Piece{false, true, {0, base_.size()}, {}, 0, {}});
}

}  // namespace velmo::editing
