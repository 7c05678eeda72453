// The event records of a whole text, encoded compactly for one pass from first to last: each record is a few
// bytes (a head byte, then variable-length numbers: line and text offsets as differences from the previous
// record's), texts that stand verbatim in the source are kept as places in it and the rest in one arena, and the
// rare anchors and tags are kept aside in order. A record of a big document takes about 6 bytes instead of a
// fixed-size struct's 24 or more, so collecting touches a quarter of the fresh memory.
#pragma once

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
  // Where a text is: a byte offset in the source, or in the arena when `in_arena`.
  struct Place {
    std::uint64_t at = 0;
    std::uint64_t size = 0;
    bool in_arena = false;
  };

  // `source` is the text the parser reads, and records point into it: it must outlive the list, unless it is
  // `kept`'s text, which the list keeps.
  RecordList(std::string_view source, SharedText kept);

  std::string_view source() const noexcept { return source_; }

  // A non-comment event, at its own position.
  void append(const events::Event& event);
  // A comment with the given (already trimmed) text, at `at`.
  void append_comment(std::string_view text, CommentPlacement placement, const events::Mark& at);

  std::size_t size() const noexcept { return size_; }

  // Reads the records in order.
  class Cursor {
   public:
    // The next record, or false after the last.
    bool next(const RecordList& list, RecordView& out) noexcept;
    std::size_t delivered() const noexcept { return delivered_; }

   private:
    std::size_t pos_ = 0;
    std::size_t delivered_ = 0;
    std::size_t extra_ = 0;
    std::uint64_t line_ = 0;
    std::uint64_t at_[2] = {0, 0};  // the last value's offset in the source and in the arena
  };

 private:
  // A growing byte buffer written through a raw cursor: records are put a byte at a time, and a string's
  // push_back would check the capacity and write a terminator for each.
  class Bytes {
   public:
    // Room for `n` more bytes; returns where to write them.
    char* reserve(std::size_t n);
    void commit(char* end) noexcept { size_ = static_cast<std::size_t>(end - data_.get()); }
    std::string_view view() const noexcept { return {data_.get(), size_}; }

   private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };

  struct Extra {
    Place anchor;
    Place tag;
    bool has_anchor = false;
    bool has_tag = false;
  };

  Place place(std::string_view text);
  std::string_view text_at(const Place& place) const noexcept;
  // Writes the head (type, style, position) and the value's place if any; `out` has room for one record.
  char* put_head(char* out, events::EventType type, std::uint8_t style, bool extra, const events::Mark& at);
  char* put_value(char* out, const Place& p);

  std::string_view source_;
  SharedText kept_;
  std::string arena_;
  Bytes bytes_;
  std::vector<Extra> extras_;
  std::size_t size_ = 0;
  std::uint64_t line_ = 0;
  std::uint64_t at_[2] = {0, 0};
};

}  // namespace velmo::py::stream
