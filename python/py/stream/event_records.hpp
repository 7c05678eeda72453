// Parser events as self-contained records, and their conversion to the event dictionaries Python sees.
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "events/event.hpp"

namespace velmo::py::stream {

enum class CommentPlacement : std::uint8_t { Inline, Standalone };

// What a dictionary is made of, borrowed from wherever the record keeps it.
struct RecordView {
  events::EventType type = events::EventType::StreamStart;
  std::uint8_t style = 0;  // Scalar: events::ScalarStyle; Comment: CommentPlacement
  std::size_t line = 0;
  std::size_t column = 0;
  std::optional<std::string_view> value;
  std::optional<std::string_view> anchor;
  std::optional<std::string_view> tag;
};

// One delivered event with copies of its texts, so it outlives the parser's views. Value, anchor and rendered
// tag are stored back to back in one string: most records need no allocation beyond its inline buffer.
struct EventRecord {
  std::string texts;
  std::size_t value_size = 0;
  std::size_t anchor_size = 0;  // the tag takes the rest of `texts`
  std::size_t line = 0;         // 0-based
  std::size_t column = 0;       // 0-based, in characters
  events::EventType type = events::EventType::StreamStart;
  std::uint8_t style = 0;  // Scalar: events::ScalarStyle; Comment: CommentPlacement
  bool has_value = false;
  bool has_anchor = false;
  bool has_tag = false;

  std::string_view value() const noexcept { return std::string_view(texts).substr(0, value_size); }
  std::string_view anchor() const noexcept { return std::string_view(texts).substr(value_size, anchor_size); }
  std::string_view tag() const noexcept { return std::string_view(texts).substr(value_size + anchor_size); }

  RecordView view() const noexcept;

  // Moves the record to `mark` (a held comment takes the place of the event it is delivered before).
  void place_at(const events::Mark& mark) noexcept;
};

// The text a record keeps as an event's value: a scalar's decoded text, an alias's name as written.
std::optional<std::string_view> value_of(const events::Event& event) noexcept;
// The event's tag in source form ("!!str", "!<tag:x>", "!foo"), appended to `out`; false (nothing appended)
// when the event has no tag.
bool append_rendered_tag(std::string& out, const events::Event& event);
// 0-based line of a parser position.
inline std::size_t line_of(const events::Mark& mark) noexcept { return mark.line == 0 ? 0 : mark.line - 1; }

// The record of a non-comment event: a scalar's decoded text and style, an alias's name as written, the anchor
// name as written, and the tag rendered as written in source form ("!!str", "!<tag:x>", "!foo").
EventRecord record_of(const events::Event& event);

// The record of a comment event: its text trimmed of white space, at the event's position.
EventRecord comment_record(const events::Event& event, CommentPlacement placement);

// The event dictionary: "line", "column", "type", "value", "style", "anchor", "tag" in this order, None where a
// key does not apply. The interpreter lock must be held.
nanobind::object event_dict(const RecordView& record);
inline nanobind::object event_dict(const EventRecord& record) { return event_dict(record.view()); }

}  // namespace velmo::py::stream
