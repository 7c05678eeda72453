// Parser events written by hand, so the tree builder can be tested on exact event sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "events/event.hpp"
#include "load/tree_builder.hpp"

namespace velmo::load::testing {

using events::Event;
using events::EventType;

// offset and index are set to the same value, the way byte and character positions coincide for
// ASCII text.
inline events::Mark at(std::size_t offset) {
  events::Mark mark;
  mark.offset = offset;
  mark.index = offset;
  return mark;
}

// Positions default to 0 for tests that do not look at offsets.
inline Event event_of(EventType type, std::size_t start = 0, std::size_t end = 0) {
  Event event;
  event.type = type;
  event.start = at(start);
  event.end = at(end);
  return event;
}

inline Event scalar(std::string_view value, std::size_t start = 0, std::size_t end = 0,
                    events::ScalarStyle style = events::ScalarStyle::Plain) {
  Event event = event_of(EventType::Scalar, start, end);
  event.value = value;
  event.style = style;
  return event;
}

// Sets both the anchor number and its name; alias() takes the same pair to refer back to it.
inline Event anchored(Event event, std::uint32_t number, std::string_view name) {
  event.anchor = number;
  event.anchor_name = name;
  return event;
}

inline Event tagged(Event event, std::string_view prefix, std::string_view suffix) {
  event.has_tag = true;
  event.tag_prefix = prefix;
  event.tag_suffix = suffix;
  return event;
}

inline Event alias(std::uint32_t number, std::string_view name, std::size_t start = 0, std::size_t end = 0) {
  Event event = event_of(EventType::Alias, start, end);
  event.anchor = number;
  event.anchor_name = name;
  return event;
}

inline Event mapping_start(std::size_t start = 0, bool flow = false) {
  // A flow start spans one character, its opening bracket, while a block start is given no width.
  Event event = event_of(EventType::MappingStart, start, start + (flow ? 1 : 0));
  event.flow = flow;
  return event;
}
inline Event sequence_start(std::size_t start = 0, bool flow = false) {
  Event event = event_of(EventType::SequenceStart, start, start + (flow ? 1 : 0));
  event.flow = flow;
  return event;
}
inline Event mapping_end(std::size_t start = 0, std::size_t end = 0) {
  return event_of(EventType::MappingEnd, start, end);
}
inline Event sequence_end(std::size_t start = 0, std::size_t end = 0) {
  return event_of(EventType::SequenceEnd, start, end);
}

// The text is stored as given, leading space included; any trimming is left to the builder.
inline Event comment(std::string_view text, bool is_inline) {
  Event event = event_of(EventType::Comment);
  event.value = text;
  event.inline_comment = is_inline;
  return event;
}

inline Event document_end() { return event_of(EventType::DocumentEnd); }

// Feeds the events to a fresh builder over `source`.
inline void feed(TreeBuilder& builder, const std::vector<Event>& events) {
  // Events reach the builder one at a time in order; feed does not finish the builder or take
  // documents from it.
  for (const Event& event : events) builder(event);
}

// The documents a builder without a source makes of the events.
inline std::vector<Node> build_documents(const std::vector<Event>& events) {
  // collect_documents makes the builder keep each finished document so take_documents can return
  // them all.
  BuildOptions options;
  options.collect_documents = true;
  // An empty SharedText means the event offsets need not point into any real text.
  TreeBuilder builder(SharedText(), options);
  feed(builder, events);
  return builder.take_documents();
}

}  // namespace velmo::load::testing
