#include "py/stream/record_list.hpp"

#include <functional>
#include <utility>

namespace velmo::py::stream {
RecordList::RecordList(SharedText source) : source_(std::move(source)) {}

RecordList::Place RecordList::place(std::string_view text) {
  const std::string_view src = source_.view();
  const std::less_equal<const char*> le;
  // Most values are slices of the source (plain and quoted scalars without escapes or folding, names).
  if (text.empty()) return {};
  if (le(src.data(), text.data()) && le(text.data() + text.size(), src.data() + src.size())) {
    return {static_cast<std::uint64_t>(text.data() - src.data()), text.size(), false};
  }
  Place p{arena_.size(), text.size(), true};
  arena_.append(text);
  return p;
}

std::string_view RecordList::text_at(const Place& place) const noexcept {
  if (place.size == 0) return {};
  return (place.in_arena ? std::string_view(arena_) : source_.view()).substr(place.at, place.size);
}

// Positions fit in 32 bits: the source of a list is at most SharedText::kMaxBytes long.
RecordList::Record& RecordList::push(events::EventType type, const events::Mark& at) {
  if (size_ % kBlockRecords == 0) blocks_.push_back(std::make_unique_for_overwrite<Block>());
  Record& r = (*blocks_.back())[size_ % kBlockRecords];
  ++size_;
  r = Record{0, 0, static_cast<std::uint32_t>(line_of(at)), static_cast<std::uint32_t>(at.column), 0, type, 0, 0};
  return r;
}

void RecordList::set_value(Record& r, const Place& p) noexcept {
  r.value_at = static_cast<std::uint32_t>(p.at);
  r.value_size = static_cast<std::uint32_t>(p.size);
  r.flags |= p.in_arena ? kValue | kValueInArena : kValue;
}

void RecordList::append(const events::Event& event) {
  Record& r = push(event.type, event.start);
  if (const auto value = value_of(event)) {
    set_value(r, place(*value));
  }
  if (event.type == events::EventType::Scalar) r.style = static_cast<std::uint8_t>(event.style);
  const bool node_start = event.type == events::EventType::Scalar || event.type == events::EventType::MappingStart ||
                          event.type == events::EventType::SequenceStart;
  if (!node_start || (event.anchor == 0 && !event.has_tag)) return;
  Extra extra;
  if (event.anchor != 0) {
    extra.anchor = place(event.anchor_name);
    r.flags |= kAnchor;
  }
  const std::size_t tag_start = arena_.size();
  if (append_rendered_tag(arena_, event)) {
    extra.tag = {tag_start, arena_.size() - tag_start, true};
    r.flags |= kTag;
  }
  r.extra = static_cast<std::uint32_t>(extras_.size());
  extras_.push_back(extra);
}

void RecordList::append_comment(std::string_view text, CommentPlacement placement, const events::Mark& at) {
  Record& r = push(events::EventType::Comment, at);
  set_value(r, place(text));
  r.style = static_cast<std::uint8_t>(placement);
}

RecordView RecordList::operator[](std::size_t i) const noexcept {
  const Record& r = (*blocks_[i / kBlockRecords])[i % kBlockRecords];
  RecordView v{r.type, r.style, r.line, r.column, std::nullopt, std::nullopt, std::nullopt};
  if ((r.flags & kValue) != 0) {
    v.value = text_at(Place{r.value_at, r.value_size, (r.flags & kValueInArena) != 0});
  }
  if ((r.flags & (kAnchor | kTag)) != 0) {
    const Extra& extra = extras_[r.extra];
    if ((r.flags & kAnchor) != 0) v.anchor = text_at(extra.anchor);
    if ((r.flags & kTag) != 0) v.tag = text_at(extra.tag);
  }
  return v;
}

}  // namespace velmo::py::stream
