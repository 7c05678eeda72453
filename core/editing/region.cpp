#include "editing/region.hpp"

#include <algorithm>

#include "load/comment_capture.hpp"

namespace velmo::editing {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool blank(char c) noexcept { return c == ' ' || c == '\t'; }

}  // namespace

std::size_t Regions::line_start(std::size_t offset) const noexcept {
  std::size_t start = lines_.line_start(offset);
  // A byte-order mark (at the start of the text, or of a later document) is not part of its line's text; nor
  // is a second one after it.
  while (text_.substr(start).starts_with(kBom) && offset >= start + kBom.size()) start += kBom.size();
  return start;
}

bool Regions::crlf() const noexcept {
  const std::size_t nl = text_.find('\n');
  return nl != std::string_view::npos && nl > 0 && text_[nl - 1] == '\r';
}

bool Regions::line_rest_is_blank(std::size_t end) const noexcept {
  if (end > 0 && text_[end - 1] == '\n') return true;  // a block scalar ends with its line
  std::size_t i = end;
  while (i < text_.size() && blank(text_[i])) ++i;
  if (i >= text_.size() || text_[i] == '\n' || text_[i] == '\r') return true;
  // A comment needs a blank before it, unless the node ended a line already.
  return text_[i] == '#' && (i == end ? end == 0 || blank(text_[end - 1]) || text_[end - 1] == '\n' : true);
}

bool Regions::plain_prefix(std::size_t start, std::size_t at) const noexcept {
  bool after_dash = false;
  for (std::size_t i = start; i < at; ++i) {
    const char c = text_[i];
    if (c == ' ') {
      after_dash = false;
      continue;
    }
    if (c != '-' || after_dash || i + 1 >= at || text_[i + 1] != ' ') return false;
    after_dash = true;
  }
  return true;
}

Regions::Climb Regions::climb_over_properties(std::size_t start) const noexcept {
  std::size_t i = std::min(start, text_.size());
  std::size_t first = i;
  for (;;) {
    while (i > 0 && blank(text_[i - 1])) --i;
    if (i > 0 && (text_[i - 1] == '\n' || text_[i - 1] == '\r')) {
      while (i > 0 && (text_[i - 1] == '\n' || text_[i - 1] == '\r')) --i;
      const std::size_t ls = line_start(i);
      for (std::size_t c = ls; c < i; ++c) {
        if (text_[c] == '#' && (c == ls || blank(text_[c - 1]))) {
          i = c;
          break;
        }
      }
      continue;
    }
    const std::size_t ls = i > 0 ? line_start(i - 1) : 0;
    std::size_t word = i;
    while (word > ls && !blank(text_[word - 1])) --word;
    if (word == i || (text_[word] != '&' && text_[word] != '!')) return {i, first};
    first = word;
    i = word;
  }
}

bool Regions::explicit_key(std::size_t start) const noexcept {
  // Between a "?" indicator and its key stand only blanks, line breaks, comments and the key's properties
  // ("? &a !t key", "? # note" then the key on the next line).
  const std::size_t i = climb_over_properties(start).stop;
  // The indicator stands alone: at the start of its line (after a byte-order mark too), or after a blank.
  if (i == 0 || text_[i - 1] != '?') return false;
  const std::size_t q = i - 1;
  return q == line_start(q) || blank(text_[q - 1]);
}

std::size_t Regions::with_properties(const Node& node, std::size_t start) const noexcept {
  if (node.anchor() == nullptr && node.tag() == nullptr) return start;
  // Properties stand before the node on its line: "&a !t key". Step back over such words.
  const std::size_t ls = line_start(start);
  std::size_t first = start;
  std::size_t i = start;
  for (;;) {
    while (i > ls && text_[i - 1] == ' ') --i;
    std::size_t word = i;
    while (word > ls && text_[word - 1] != ' ') --word;
    if (word == i || (text_[word] != '&' && text_[word] != '!')) break;
    first = word;
    i = word;
  }
  return first;
}

std::optional<Place> Regions::place(std::size_t first, std::size_t end) const {
  if (first > end || end > text_.size()) return std::nullopt;
  const std::size_t ls = line_start(first);
  if (!plain_prefix(ls, first) || !line_rest_is_blank(end)) return std::nullopt;
  const std::size_t lines_start = lines_.line_start(first);
  Place p;
  p.lines = {lines_start, over_comment_continuation(end, after_lines(first, end))};
  p.column = first - ls;
  p.prefix = first - lines_start;
  p.node = {first, end};
  p.after_indicator = text_.substr(ls, first - ls).find('-') != std::string_view::npos;
  return p;
}

std::optional<Place> Regions::entry(const Node& mapping, std::size_t index) const {
  if (!mapping.is_mapping() || mapping.flow_style() || index >= mapping.size()) return std::nullopt;
  const PairEntry& e = mapping.pairs()[index];
  const auto key = e.key().source_range();
  if (!key || e.key().is_collection() || key->end > text_.size()) return std::nullopt;
  const std::size_t first = with_properties(e.key(), key->start);
  // Entries of a mapping with explicit keys ("?" lines) do not stand on lines of their own: the mapping is
  // written with its holder.
  if (may_hold_explicit_keys_) {
    for (const PairEntry& other : mapping.pairs()) {
      const auto k = other.key().source_range();
      if (k && explicit_key(k->start)) return std::nullopt;
    }
  }
  std::size_t end;
  if (e.value().is_alias()) {
    // An alias value stands on its key's line.
    end = lines_.next_line_start(key->start);
    while (end > key->end && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
    const std::size_t hash = text_.substr(key->end, end - key->end).find(" #");
    if (hash != std::string_view::npos) end = key->end + hash;
  } else {
    const auto value = e.value().source_range();
    if (!value) return std::nullopt;
    end = std::max(value->end, key->end);
  }
  // A value that stands after the next entry's key (a repeated key whose later value replaced the first one's)
  // does not make whole lines of this entry alone.
  if (index + 1 < mapping.size()) {
    const auto next = mapping.pairs()[index + 1].key().source_range();
    if (next && end > next->start) return std::nullopt;
  }
  return place(first, end);
}

std::optional<Place> Regions::item(const Node& sequence, std::size_t index) const {
  if (!sequence.is_sequence() || sequence.flow_style() || index >= sequence.size()) return std::nullopt;
  const auto seq = sequence.source_range();
  const Node& item = sequence.items()[index];
  const auto range = item.source_range();
  if (!seq || !range || seq->start >= text_.size() || range->start > text_.size()) return std::nullopt;
  const std::size_t dash_column = column_of(seq->start);
  std::size_t dash;
  if (index == 0) {
    dash = seq->start;
  } else {
    // The dash is on the item's line, or on the nearest line above that is not blank or a comment (the item's
    // content, or its properties, may follow on later lines).
    std::size_t line = lines_.line_of(range->start);
    for (;;) {
      const std::size_t ls = line_start(lines_.start_of_line(line));
      const std::size_t at = ls + dash_column;
      if (at < text_.size() && text_[at] == '-' && at <= range->start && plain_prefix(ls, at)) {
        dash = at;
        break;
      }
      if (line == 0 || lines_.start_of_line(line) < seq->start) return std::nullopt;
      --line;
    }
  }
  if (text_[dash] != '-') return std::nullopt;
  return place(dash, std::max(range->end, dash + 1));
}

std::optional<Place> Regions::root(const Node& root) const {
  const auto range = root.source_range();
  if (!range || root.anchor() != nullptr || root.tag() != nullptr) return std::nullopt;
  if (range->start > range->end || range->end > text_.size()) return std::nullopt;
  if (range->start == range->end) {
    // An empty document (or the mapping that setting a key made of it): its node goes in where it would start,
    // at the start of a line.
    const std::size_t at = range->start;
    if (!(root.is_null() || root.is_mapping()) || (at != 0 && text_[at - 1] != '\n')) return std::nullopt;
    Place p;
    p.lines = {at, at};
    p.node = {at, at};
    return p;
  }
  if (!line_rest_is_blank(range->end)) return std::nullopt;
  const std::size_t lines_start = lines_.line_start(range->start);
  Place p;
  p.lines = {lines_start, over_comment_continuation(range->end, after_lines(range->start, range->end))};
  p.prefix = range->start - lines_start;
  const std::size_t ls = line_start(range->start);
  // After "--- " the node starts on the marker's line; it is written from there, at column 0.
  p.column = plain_prefix(ls, range->start) ? range->start - ls : 0;
  p.node = {range->start, range->end};
  return p;
}

std::size_t Regions::root_properties_start(std::size_t start) const noexcept {
  // Between the properties and the content, and between the properties, stand only blanks, line breaks and
  // comments. A word that is no property ("---", the end of a directive) ends the climb.
  return climb_over_properties(start).first_property;
}

std::optional<Place> Regions::document(const Node& root) const {
  const auto range = root.source_range();
  if (!range || range->start > range->end || range->end > text_.size()) return std::nullopt;
  const bool properties = root.anchor() != nullptr || root.tag() != nullptr;
  const std::size_t first = properties ? root_properties_start(range->start) : range->start;
  const std::size_t lines_start = lines_.line_start(first);
  Place p;
  p.prefix = first - lines_start;
  const std::size_t ls = line_start(first);
  // After "--- " the node starts on the marker's line; it is written from there, at column 0.
  p.column = plain_prefix(ls, first) ? first - ls : 0;
  p.node = {first, range->end};
  if (first == range->end) {
    // An empty document: its node goes in where it would start; the line there (the next marker) stays. At the
    // end of a text whose last line is a comment without a line break, it goes after that line.
    if (first == text_.size() && text_.substr(lines_start, first - lines_start).find('#') != std::string_view::npos) {
      p.lines = {first, first};
      p.prefix = 0;
      p.column = 0;
      return p;
    }
    p.lines = {lines_start, first};
    return p;
  }
  p.lines = {lines_start, over_comment_continuation(range->end, after_lines(first, range->end))};
  const std::size_t spaces_end = over_space_lines(p.lines.end);
  if (spaces_end > p.lines.end) p.lines.end = spaces_end;
  return p;
}

std::size_t Regions::over_space_lines(std::size_t at) const noexcept {
  for (;;) {
    std::size_t i = at;
    while (i < text_.size() && blank(text_[i])) ++i;
    if (i == at) return at;  // an empty line, or one with content
    if (i < text_.size() && text_[i] != '\n' && text_[i] != '\r') return at;
    if (i < text_.size() && text_[i] == '\r') ++i;
    if (i < text_.size() && text_[i] == '\n') ++i;
    at = i;
  }
}

std::size_t Regions::over_blank_lines(std::size_t at) const noexcept {
  std::size_t over = at;
  for (std::size_t i = at;; ++i) {
    if (i == text_.size()) return i;
    if (text_[i] == '\n') {
      over = i + 1;
    } else if (!blank(text_[i]) && text_[i] != '\r') {
      return over;
    }
  }
}

bool Regions::deeper_line_at(std::size_t at, std::size_t column) const noexcept {
  while (at < text_.size()) {
    std::size_t i = at;
    bool tab = false;
    for (; i < text_.size() && (text_[i] == ' ' || text_[i] == '\t'); ++i) {
      if (text_[i] == '\t') tab = true;
    }
    if (i >= text_.size() || text_[i] == '\n' || text_[i] == '\r') {
      // Empty lines are a block scalar's own trailing lines; a line of blanks is too, unless it holds a tab (not
      // allowed there) or stands deeper than the lines before.
      if (tab || i - at > column) return true;
      const std::size_t next = lines_.next_line_start(at);
      if (next <= at) return false;
      at = next;
      continue;
    }
    return text_[i] == '#' && i - at > column;
  }
  return false;
}

bool Regions::empty_line_at(std::size_t at) const noexcept {
  while (at < text_.size() && blank(text_[at])) ++at;
  return at < text_.size() && (text_[at] == '\n' || text_[at] == '\r');
}

std::size_t Regions::extend_over_comment_lines(std::size_t start) const noexcept {
  std::size_t r = start;
  while (r > 0) {
    const std::size_t p = lines_.line_start(r - 1);
    const bool bom = text_.substr(p).starts_with(kBom);
    std::size_t i = bom ? p + kBom.size() : p;
    while (i < r && text_[i] == ' ') ++i;
    if (i >= r || text_[i] != '#') break;
    if (bom) return p + kBom.size();  // the mark stays, and nothing above it is this node's
    r = p;
  }
  if (r == start || r == 0) return r;
  // The first lines climbed may continue an inline comment on the line above them: they stay with it.
  std::size_t column = 0;
  while (text_[r + column] == ' ') ++column;
  const std::size_t above = lines_.line_start(r - 1);
  std::size_t hash = above;
  if (text_.substr(hash).starts_with(kBom)) hash += kBom.size();
  for (std::size_t c = 0; c < column && hash < r; ++c) {
    ++hash;  // over one character
    while (hash < r && (static_cast<unsigned char>(text_[hash]) & 0xC0) == 0x80) ++hash;
  }
  if (hash >= r || text_[hash] != '#' || hash == above || !blank(text_[hash - 1])) return r;
  std::size_t comment_end = hash;
  while (comment_end < r && text_[comment_end] != '\n' && text_[comment_end] != '\r') ++comment_end;
  while (r < start) {
    const std::size_t next_hash = r + column;
    if (!load::continues_inline_comment(text_, comment_end, next_hash, column)) break;
    comment_end = next_hash;
    while (comment_end < text_.size() && text_[comment_end] != '\n' && text_[comment_end] != '\r') ++comment_end;
    r = lines_.next_line_start(next_hash);
  }
  return std::min(r, start);
}

std::size_t Regions::over_comment_continuation(std::size_t end, std::size_t lines_end) const noexcept {
  if (end == 0 || end > text_.size() || text_[end - 1] == '\n' || text_[end - 1] == '\r') return lines_end;
  std::size_t hash = end;
  while (hash < text_.size() && blank(text_[hash])) ++hash;
  if (hash >= text_.size() || text_[hash] != '#') return lines_end;
  const std::size_t column = load::character_column(text_, hash);
  std::size_t at = lines_end;
  std::size_t comment_end = hash;
  for (;;) {
    while (comment_end < text_.size() && text_[comment_end] != '\n' && text_[comment_end] != '\r') ++comment_end;
    const std::size_t next_hash = std::min(at + column, text_.size());
    if (!load::continues_inline_comment(text_, comment_end, next_hash, column)) return at;
    comment_end = next_hash;
    at = lines_.next_line_start(next_hash);
  }
}

bool Regions::comment_above(std::size_t start, std::string_view text) const noexcept {
  auto trimmed = [](std::string_view s) {
    while (!s.empty() && (blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
  };
  const std::string_view wanted = trimmed(text);
  std::size_t r = std::min(start, text_.size());
  while (r > 0) {
    const std::size_t p = lines_.line_start(r - 1);
    std::string_view line = text_.substr(p, r - p);
    if (p == 0 && line.starts_with(kBom)) line.remove_prefix(kBom.size());
    line = trimmed(line);
    r = p;
    if (line.empty() || line.front() == '%') continue;  // directives stand between a root and its comment too
    if (line.front() == '#') {
      if (trimmed(line.substr(1)) == wanted) return true;
      continue;
    }
    // Document markers too (a comment after one belongs to no node); any other line ends the comments above.
    if (!line.starts_with("---") && !line.starts_with("...")) return false;
    line = trimmed(line.substr(3));
    if (!line.empty() && line.front() != '#') return false;
  }
  return false;
}

}  // namespace velmo::editing
