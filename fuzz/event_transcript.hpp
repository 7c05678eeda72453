// Everything an event parser reports, as one string, for fuzz targets that compare two ways of parsing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "events/parser.hpp"

namespace velmo::fuzz {

inline void append_mark(std::string& out, const events::Mark& m) {
  out += std::to_string(m.offset) + '/' + std::to_string(m.index) + '/' + std::to_string(m.line) + '/' +
         std::to_string(m.column) + ' ';
}

// The events of `parser` over `text` and its error, if any. Traps when a mark points outside `text` or goes
// backwards, or when the events do not end.
inline std::string transcript(events::Parser& parser, std::string_view text) {
  std::string out;
  events::Event event;
  std::size_t count = 0;
  while (parser.next(event)) {
    out += std::to_string(static_cast<int>(event.type)) + ' ' + std::to_string(static_cast<int>(event.style)) + ' ' +
           std::to_string(static_cast<int>(event.chomping)) + ' ' + std::to_string(event.anchor) + ' ' +
           (event.implicit ? "i" : "-") + (event.flow ? "f" : "-") + (event.inline_comment ? "c" : "-") + ' ';
    out.append(event.value);
    out += '|';
    out.append(event.anchor_name);
    out += '|';
    out.append(event.tag_prefix);
    out += '|';
    out.append(event.tag_suffix);
    out += ' ';
    append_mark(out, event.start);
    append_mark(out, event.end);
    out += '\n';
    if (event.end.offset > text.size() || event.start.offset > event.end.offset) __builtin_trap();
    if (++count > 4 * text.size() + 16) __builtin_trap();
  }
  if (parser.error() != nullptr) out += "error " + parser.error()->description() + '\n';
  return out;
}

}  // namespace velmo::fuzz
