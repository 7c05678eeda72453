// The event records of a whole text, stored compactly: texts that stand verbatim in the source are kept as
// places in it, the rest in one arena; records are fixed-size and filled into blocks that are never moved.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "events/event.hpp"
#include "py/stream/event_records.hpp"
#include "tree/shared_text.hpp"

namespace velmo::py::stream {

class RecordList {
 public:
  // `source` is the text the parser reads; records point into it, so the list keeps it.
  explicit RecordList(SharedText source);

  std::string_view source() const noexcept { return source_.view(); }

  // A non-comment event, at its own position.
  void append(const events::Event& event);
  // A comment with the given (already trimmed) text, at `at`.
  void append_comment(std::string_view text, CommentPlacement placement, const events::Mark& at);

  std::size_t size() const noexcept { return size_; }
  RecordView operator[](std::size_t i) const noexcept;

 private:
  // Where a text is: the byte offset in the source, or in the arena when `in_arena`.
  struct Place {
    std::uint64_t at = 0;
    std::uint64_t size = 0;
    bool in_arena = false;
  };
  // 24 bytes. Values fit in 32 bits: a value is a slice of the source or no longer than the source text it was
  // decoded from, and the source is at most SharedText::kMaxBytes long; so do line and column. Tags, which a
  // %TAG prefix can make longer than what was written, are kept with 64-bit places among the extras.
  struct Record {
    std::uint32_t value_at;
    std::uint32_t value_size;
    std::uint32_t line;
    std::uint32_t column;
    std::uint32_t extra;  // index of the anchor and tag in extras_, when either is present
    events::EventType type;
    std::uint8_t style;
    std::uint8_t flags;
  };
  struct Extra {
    Place anchor;
    Place tag;
  };
  static constexpr std::uint8_t kValue = 1;
  static constexpr std::uint8_t kAnchor = 2;
  static constexpr std::uint8_t kTag = 4;
  static constexpr std::uint8_t kValueInArena = 8;
  static constexpr std::size_t kBlockRecords = 8192;
  using Block = std::array<Record, kBlockRecords>;

  Place place(std::string_view text);
  std::string_view text_at(const Place& place) const noexcept;
  Record& push(events::EventType type, const events::Mark& at);
  static void set_value(Record& r, const Place& p) noexcept;

  SharedText source_;
  std::string arena_;
  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<Extra> extras_;
  std::size_t size_ = 0;
};

}  // namespace velmo::py::stream
