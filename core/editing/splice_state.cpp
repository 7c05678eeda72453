#include "editing/splice_state.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "events/parser.hpp"

namespace velmo::editing {

bool has_lone_carriage_return(std::string_view text) {
  for (std::size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) {
    if (at + 1 >= text.size() || text[at + 1] != '\n') return true;
  }
  return false;
}

SpliceState::SpliceState(SharedText base) : base_(std::move(base)) {}

const LineIndex& SpliceState::lines() {
  if (!lines_) lines_ = std::make_shared<const LineIndex>(base_.view());
  return *lines_;
}

bool SpliceState::apply(Splice splice) {
  if (splice.range.start > splice.range.end || splice.range.end > base_.size()) return false;
  return splice.kind == Splice::Kind::Insert ? insert(splice) : replace(splice);
}

SpliceState::Spans::const_iterator SpliceState::span_at(std::size_t offset) const noexcept {
  auto it = spans_.upper_bound(offset);
  if (it == spans_.begin()) return spans_.end();
  --it;
  return it->second.end > offset ? it : spans_.end();
}

SpliceState::Spans::iterator SpliceState::span_at(std::size_t offset) noexcept {
  auto it = spans_.upper_bound(offset);
  if (it == spans_.begin()) return spans_.end();
  --it;
  return it->second.end > offset ? it : spans_.end();
}

void SpliceState::erase_span(Spans::iterator it) {
  if (it->second.whole) whole_spans_.erase(it->first);
  spans_.erase(it);
}

void SpliceState::add_span(std::size_t start, Span span) {
  if (span.whole) whole_spans_.insert(start);
  spans_.insert_or_assign(start, std::move(span));
}

template <typename F>
void SpliceState::for_each_piece(F&& piece) const {
  const std::string_view base = base_.view();
  std::size_t cursor = 0;
  auto s = spans_.begin();
  auto p = points_.begin();
  while (s != spans_.end() || p != points_.end()) {
    // At one offset, inserted lines come before the span that starts there.
    if (p != points_.end() && (s == spans_.end() || p->first.at <= s->first)) {
      const std::size_t at = p->first.at;
      if (at > cursor) {
        piece(cursor, at, false, nullptr, base.substr(cursor, at - cursor));
        cursor = at;
      }
      piece(at, at, true, &p->second, std::string_view(p->second.text));
      ++p;
      continue;
    }
    if (s->first > cursor) piece(cursor, s->first, false, nullptr, base.substr(cursor, s->first - cursor));
    if (!s->second.deleted) piece(s->first, s->second.end, true, nullptr, std::string_view(s->second.text));
    cursor = std::max(cursor, s->second.end);
    ++s;
  }
  if (cursor < base.size()) piece(cursor, base.size(), false, nullptr, base.substr(cursor));
}

bool SpliceState::insert(Splice& splice) {
  const std::size_t at = splice.range.start;
  // Inside the range an earlier edit replaced.
  if (const auto s = span_at(at); s != spans_.end() && s->first < at && !s->second.deleted) return false;
  PointKey key{at, static_cast<std::uint8_t>(splice.appends ? 1 : 2), splice.appends ? ~splice.owner.start : kAhead,
               ++serial_};
  if (!splice.appends) {
    if (splice.first) {
      const auto earlier = points_.lower_bound(PointKey{at, 2, 0, 0});
      if (earlier != points_.end() && earlier->first.at == at) {
        if (earlier->first.deeper == 0) return false;
        key.deeper = earlier->first.deeper - 1;
      }
    }
    ++ahead_counts_[at];
  }
  const auto placed = points_.emplace(key, Point{splice.appends, false, splice.owner, std::move(splice.text)}).first;
  // After a last line without a line break, the lines inserted first start with one: lines that go in ahead of
  // them take it over.
  const std::string_view base = base_.view();
  if (const auto later = std::next(placed);
      at == base.size() && !base.empty() && base.back() != '\n' && base.back() != '\r' && later != points_.end() &&
      later->first.at == at) {
    std::string& fresh = placed->second.text;
    std::string& next = later->second.text;
    const std::size_t length = next.starts_with("\r\n") ? 2 : next.starts_with('\n') ? 1 : 0;
    if (length != 0 && !fresh.starts_with('\n') && !fresh.starts_with('\r')) {
      fresh.insert(0, next, 0, length);
      next.erase(0, length);
    }
  }
  edited_ = true;
  return true;
}

bool SpliceState::replace(Splice& splice) {
  const BaseRange r = splice.range;
  // An earlier edit's lines that the range cuts through.
  auto first = span_at(r.start);
  if (first != spans_.end() && first->first < r.start && !first->second.deleted) return false;
  if (const auto last = span_at(r.end); last != spans_.end() && last->first < r.end && !last->second.deleted) {
    return false;
  }
  // Deleted lines the range cuts through keep what lies outside it.
  if (first != spans_.end() && first->first < r.start) {
    const std::size_t end = first->second.end;
    first->second.end = r.start;
    if (end > r.end) add_span(r.end, Span{end, true, false, {}, {}});
  }
  if (const auto last = span_at(r.end); last != spans_.end() && last->first < r.end && last->first >= r.start) {
    const std::size_t end = last->second.end;
    erase_span(last);
    add_span(r.end, Span{end, true, false, {}, {}});
  }
  // What lies within the range is written anew with it.
  for (auto it = spans_.lower_bound(r.start); it != spans_.end() && it->first < r.end;) erase_span(it++);
  for (auto it = points_.lower_bound(PointKey{r.start, 0, 0, 0}); it != points_.end() && it->first.at <= r.end;) {
    const Point& p = it->second;
    const bool at_edge = it->first.at == r.start || it->first.at == r.end;
    // A collection inside an entry or item starts after its key or dash; one that spans exactly the same bytes
    // is the parent holding that single entry or item, a neighbour's owner.
    const bool inside = splice.owner.contains(p.owner) && (splice.whole_node || !(splice.owner == p.owner));
    if (at_edge && !inside) {
      ++it;  // a neighbour's insertion: it stays on its side of the replaced lines
    } else {
      erase_point(it);
    }
  }
  if (splice.kind == Splice::Kind::Replace) {
    if (r.start < r.end) {
      add_span(r.start, Span{r.end, false, splice.whole_node, splice.owner, std::move(splice.text)});
    } else {
      // Before the lines inserted at that offset, the latest first.
      points_.emplace(PointKey{r.start, 0, 0, ~++serial_}, Point{true, true, splice.owner, std::move(splice.text)});
    }
  } else if (r.start < r.end) {
    add_span(r.start, Span{r.end, true, false, {}, {}});
  }
  edited_ = true;
  return true;
}

void SpliceState::erase_point(Points::iterator& it) {
  if (it->first.rank == 2) {
    const auto count = ahead_counts_.find(it->first.at);
    if (count != ahead_counts_.end() && --count->second == 0) ahead_counts_.erase(count);
  }
  it = points_.erase(it);
}

bool SpliceState::cuts_edit(BaseRange range, bool root) const noexcept {
  auto cuts = [&](std::size_t start, const Span& p) {
    if (p.deleted) return false;
    const bool overlaps = start < range.end && range.start < p.end;
    return overlaps && (!range.contains({start, p.end}) || (p.whole && !root));
  };
  // A span that reaches out of the range holds its first or its last byte.
  if (const auto s = span_at(range.start); s != spans_.end() && cuts(s->first, s->second)) return true;
  if (range.end > range.start) {
    if (const auto s = span_at(range.end - 1); s != spans_.end() && cuts(s->first, s->second)) return true;
  }
  for (const std::size_t start : whole_spans_) {
    if (cuts(start, spans_.at(start))) return true;
  }
  return false;
}

bool SpliceState::rewritten(BaseRange range) const noexcept {
  const auto s = spans_.find(range.start);
  return s != spans_.end() && s->second.end == range.end && !s->second.deleted;
}

bool SpliceState::rewritten_keeping(std::size_t line_start, std::size_t start) const noexcept {
  const auto s = spans_.find(line_start);
  if (s == spans_.end() || s->second.deleted || start < line_start) return false;
  const std::string_view text = s->second.text;
  const std::string_view kept = base_.view().substr(line_start, start - line_start);
  return text.size() > kept.size() && text.starts_with(kept) && text[kept.size()] != '#' &&
         text[kept.size()] != '\n' && text[kept.size()] != '\r' && text[kept.size()] != ' ';
}

bool SpliceState::rewritten_with_comment_ahead(std::size_t offset) const noexcept {
  const auto s = span_at(offset);
  if (s == spans_.end() || s->second.deleted) return false;
  const std::string_view text = s->second.text;
  const std::size_t first = text.find_first_not_of(' ');
  return first != std::string_view::npos && text[first] == '#';
}

bool SpliceState::holds_edit(BaseRange range) const noexcept {
  const auto p = points_.lower_bound(PointKey{range.start + 1, 0, 0, 0});
  if (p != points_.end() && p->first.at < range.end) return true;
  auto holds = [&](std::size_t start, const Span& s) {
    return !s.deleted && start < range.end && range.start < s.end;
  };
  if (const auto s = span_at(range.start); s != spans_.end() && holds(s->first, s->second)) return true;
  for (auto s = spans_.lower_bound(range.start); s != spans_.end() && s->first < range.end; ++s) {
    if (holds(s->first, s->second)) return true;
  }
  return false;
}

bool SpliceState::edit_ends_at(std::size_t at) const noexcept {
  if (auto s = spans_.lower_bound(at); s != spans_.begin()) {
    --s;
    if (s->second.end == at && !s->second.deleted && s->second.text.ends_with('\n')) return true;
  }
  for (auto p = points_.lower_bound(PointKey{at, 0, 0, 0}); p != points_.end() && p->first.at == at; ++p) {
    if (p->second.text.ends_with('\n')) return true;
  }
  return false;
}

void SpliceState::adopt_findings(const SpliceState& other) {
  if (other.base_.view().data() != base_.view().data() || other.base_.size() != base_.size()) return;
  if (!lines_) lines_ = other.lines_;
  if (!question_mark_) question_mark_ = other.question_mark_;
  if (!merge_key_) merge_key_ = other.merge_key_;
  if (!lone_carriage_return_) lone_carriage_return_ = other.lone_carriage_return_;
  if (!directives_) directives_ = other.directives_;
  if (!layout_known_ && other.layout_known_) set_layout(other.layout_);
}

SharedText SpliceState::join() const {
  std::size_t total = 0;
  for_each_piece([&](std::size_t, std::size_t, bool, const Point*, std::string_view part) { total += part.size(); });
  if (total > SharedText::kMaxBytes) total = SharedText::kMaxBytes;
  return SharedText::written(total, [&](char* out) {
    char* const end = out + total;
    for_each_piece([&](std::size_t, std::size_t, bool, const Point*, std::string_view part) {
      const std::size_t n = std::min<std::size_t>(part.size(), static_cast<std::size_t>(end - out));
      if (n != 0) std::memcpy(out, part.data(), n);  // an empty piece may have no data pointer
      out += n;
    });
  });
}

void SpliceState::rewrite_document() {
  rewrites_document_ = true;
  spans_.clear();
  points_.clear();
  whole_spans_.clear();
  ahead_counts_.clear();
  edited_ = false;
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

void SpliceState::rebase(SharedText text) {
  rewrites_document_ = false;
  base_ = std::move(text);
  lines_.reset();
  question_mark_.reset();
  merge_key_.reset();
  lone_carriage_return_.reset();
  directives_.reset();
  spans_.clear();
  points_.clear();
  whole_spans_.clear();
  ahead_counts_.clear();
  edited_ = false;
}

}  // namespace velmo::editing

namespace velmo::editing {

void SpliceState::rebase_after_flush(SharedText text) {
  moves_.clear();
  growths_.clear();
  std::size_t at = 0;
  for_each_piece([&](std::size_t start, std::size_t end, bool inserted, const Point* point, std::string_view part) {
    const std::size_t size = part.size();
    if (point == nullptr) {
      moves_.push_back(Move{start, end, at, size, !inserted});
    } else if (point->appends && size != 0) {
      growths_.push_back(Growth{point->owner.start, point->owner.end, at + size});
    } else if (size != 0) {
      fronts_.push_back(start);
    }
    at += size;
  });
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
