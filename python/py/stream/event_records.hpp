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

// What a dictionary is made of, borrowed from wherever the record keeps it. Whoever fills one sets every field:
// the numbers are left unset by default, since zeroing the whole view for each event costs more than the rest of
// the cursor's work.
struct RecordView {
  events::EventType type;
  std::uint8_t style;  // Scalar: events::ScalarStyle; Comment: CommentPlacement
  std::size_t line;
  std::size_t column;
  std::optional<std::string_view> value;
  std::optional<std::string_view> anchor;
  std::optional<std::string_view> tag;
};

// The text a record keeps as an event's value: a scalar's decoded text, an alias's name as written.
std::optional<std::string_view> value_of(const events::Event& event) noexcept;
// The event's tag in source form ("!!str", "!<tag:x>", "!foo"), appended to `out`; false (nothing appended)
// when the event has no tag.
bool append_rendered_tag(std::string& out, const events::Event& event);
// A view of one non-comment event (a scalar's decoded text and style, an alias's name as written, the anchor name
// as written, the rendered tag), valid while the event's views are (until the
// parser's next call); the rendered tag is kept in `tag`.
RecordView view_of(const events::Event& event, std::string& tag);
// 0-based line of a parser position.
inline std::size_t line_of(const events::Mark& mark) noexcept { return mark.line == 0 ? 0 : mark.line - 1; }

// The event dictionary: "line", "column", "type", "value", "style", "anchor", "tag" in this order, None where a
// key does not apply. The interpreter lock must be held.
nanobind::object event_dict(const RecordView& record);

}  // namespace velmo::py::stream
