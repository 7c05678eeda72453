/*
 * Encodes parser events as variable-length records in one growing byte buffer and decodes them in
 * order with a Cursor. append and append_comment reserve room for a worst-case record, write a
 * head byte, line and column through put_head, then a text's place through put_value, and commit
 * the end. place() stores a slice of the source as an offset and copies any other text into the
 * arena. Lines and value offsets are written as differences from the previous record's, so the
 * writer's line_ and at_ and a Cursor's must advance record by record in the same order. Anchors
 * and tags go in extras_, one entry per record whose head has the extra bit.
 */
#include "py/stream/record_list.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace velmo::py::stream {
namespace {

// Head byte: the event type in the low 4 bits, the style (scalar style or comment placement) in the next 3,
// and whether an anchor or tag follows among the extras in the top bit.
constexpr unsigned kTypeBits = 4;
constexpr std::uint8_t kExtraBit = 0x80;

// The difference wraps modulo 2^64 and is read as signed, then mapped so small magnitudes of
// either sign stay small: +3 becomes 6 and -3 becomes 5, which keeps the variable-length number
// short.
std::uint64_t zigzag(std::uint64_t from, std::uint64_t to) noexcept {
  const auto d = static_cast<std::int64_t>(to - from);
  return (static_cast<std::uint64_t>(d) << 1) ^ static_cast<std::uint64_t>(d >> 63);
}

std::uint64_t unzigzag(std::uint64_t base, std::uint64_t z) noexcept {
  // ~(z & 1) + 1 is zero for even z and all ones for odd z: z=6 gives 3, z=5 gives 2 ^ ~0 = -3,
  // added to base modulo 2^64.
  const std::uint64_t d = (z >> 1) ^ (~(z & 1) + 1);
  return base + d;
}

// The most bytes one record takes: the head and four numbers of at most 10 bytes each.
constexpr std::size_t kMaxRecordBytes = 1 + 4 * 10;

// Seven low bits per byte, high bit set while more follow: 300 is written as 0xAC 0x02. A 64-bit
// value takes at most 10 bytes, as kMaxRecordBytes assumes.
[[gnu::always_inline]] inline char* put(char* out, std::uint64_t n) noexcept {
  while (n >= 0x80) {
    *out++ = static_cast<char>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  *out++ = static_cast<char>(n);
  return out;
}

// The Cursor reads a value place for exactly these types, so append must write one for each of
// them and for no other, or every later record is misread.
bool has_value(events::EventType type) noexcept {
  return type == events::EventType::Scalar || type == events::EventType::Alias || type == events::EventType::Comment;
}

// Reads without a bounds check: it relies on the bytes having been written by put, so a byte
// without the high bit comes before the end.
[[gnu::always_inline]] inline std::uint64_t get(std::string_view bytes, std::size_t& pos) noexcept {
  std::uint64_t n = 0;
  unsigned shift = 0;
  for (;;) {
    const auto b = static_cast<unsigned char>(bytes[pos++]);
    n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return n;
    shift += 7;
  }
}

}  // namespace

// Grows to the larger of twice the capacity and the need plus 4096, copying only committed bytes:
// capacity 100, size 90, n 41 gives max(200, 4227) = 4227. The returned pointer dies at the next
// growth, so each record is written between one reserve and its commit.
char* RecordList::Bytes::reserve(std::size_t n) {
  if (capacity_ - size_ < n) {
    const std::size_t capacity = std::max(capacity_ * 2, size_ + n + 4096);
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

RecordList::RecordList(std::string_view source, SharedText kept) : source_(source), kept_(std::move(kept)) {
  // About 6 bytes per event and an event for every 8 to 10 bytes of text.
  bytes_.reserve(source_.size() * 3 / 4);
}

// std::less_equal gives a total order even for pointers into different buffers, so the range test
// is defined for any text.
[[gnu::always_inline]] inline RecordList::Place RecordList::place(std::string_view text) {
  const std::string_view src = source_;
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

// Places come from place() and the tags written into the arena: always within their text.
std::string_view RecordList::text_at(const Place& place) const noexcept {
  // An empty place yields an empty view without indexing either buffer.
  if (place.size == 0) return {};
  return {(place.in_arena ? arena_.data() : source_.data()) + place.at, static_cast<std::size_t>(place.size)};
}

// The style must fit in 3 bits and the type in 4, or they spill into the neighbouring field or the
// extra bit. The line is relative to the previous record's, the column absolute.
[[gnu::always_inline]] inline char* RecordList::put_head(char* out, events::EventType type, std::uint8_t style,
                                                        bool extra, const events::Mark& at) {
  *out++ = static_cast<char>(static_cast<std::uint8_t>(type) | (style << kTypeBits) | (extra ? kExtraBit : 0));
  const std::uint64_t line = line_of(at);
  out = put(out, zigzag(line_, line));
  line_ = line;
  out = put(out, at.column);
  ++size_;
  return out;
}

[[gnu::always_inline]] inline char* RecordList::put_value(char* out, const Place& p) {
  // Separate running offsets for source and arena keep consecutive differences small; the low bit
  // tells the reader which to update. Offsets 120 then 135 in the source write zigzag 30, shifted
  // to 60, bit 0 clear.
  std::uint64_t& last = at_[p.in_arena ? 1 : 0];
  out = put(out, (zigzag(last, p.at) << 1) | (p.in_arena ? 1 : 0));
  last = p.at;
  return put(out, p.size);
}

void RecordList::append(const events::Event& event) {
  const bool node_start = event.type == events::EventType::Scalar || event.type == events::EventType::MappingStart ||
                          event.type == events::EventType::SequenceStart;
  // Only node starts carry extras, so the Cursor's extra_ index stays in step with extras_.
  const bool extra = node_start && (event.anchor != 0 || event.has_tag);
  const std::uint8_t style = event.type == events::EventType::Scalar ? static_cast<std::uint8_t>(event.style) : 0;
  char* out = put_head(bytes_.reserve(kMaxRecordBytes), event.type, style, extra, event.node_start());
  if (const auto value = value_of(event)) out = put_value(out, place(*value));
  // Committed before the extras, which live outside the byte buffer.
  bytes_.commit(out);
  if (!extra) return;
  Extra e;
  if (event.anchor != 0) {
    e.anchor = place(event.anchor_name);
    e.has_anchor = true;
  }
  // The tag is rendered straight onto the arena's end, so its place is the span between the old
  // and new sizes.
  const std::size_t tag_start = arena_.size();
  if (append_rendered_tag(arena_, event)) {
    e.tag = {tag_start, arena_.size() - tag_start, true};
    e.has_tag = true;
  }
  // Pushed even when neither part was filled, keeping one Extra per flagged head.
  extras_.push_back(e);
}

void RecordList::append_comment(std::string_view text, CommentPlacement placement, const events::Mark& at) {
  const Place p = place(text);
  char* out = put_head(bytes_.reserve(kMaxRecordBytes), events::EventType::Comment,
                       static_cast<std::uint8_t>(placement), false, at);
  bytes_.commit(put_value(out, p));
}

// Running values start at zero like the writer's, so a Cursor must read from the first record and
// visit each one in turn.
bool RecordList::Cursor::next(const RecordList& list, RecordView& out) noexcept {
  const std::string_view bytes = list.bytes_.view();
  if (pos_ >= bytes.size()) return false;
  const auto head = static_cast<std::uint8_t>(bytes[pos_++]);
  out.type = static_cast<events::EventType>(head & ((1U << kTypeBits) - 1));
  out.style = static_cast<std::uint8_t>((head >> kTypeBits) & 0x7);
  line_ = unzigzag(line_, get(bytes, pos_));
  out.line = line_;
  out.column = get(bytes, pos_);
  // Cleared per record so a previous record's value, anchor or tag does not carry over.
  out.value.reset();
  out.anchor.reset();
  out.tag.reset();
  if (has_value(out.type)) {
    const std::uint64_t v = get(bytes, pos_);
    const bool in_arena = (v & 1) != 0;
    std::uint64_t& last = at_[in_arena ? 1 : 0];
    last = unzigzag(last, v >> 1);
    out.value = list.text_at(Place{last, get(bytes, pos_), in_arena});
  }
  if ((head & kExtraBit) != 0) {
    const Extra& e = list.extras_[extra_++];
    if (e.has_anchor) out.anchor = list.text_at(e.anchor);
    if (e.has_tag) out.tag = list.text_at(e.tag);
  }
  ++delivered_;
  return true;
}

}  // namespace velmo::py::stream
