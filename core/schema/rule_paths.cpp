/*
 * Builds and reads the path texts used by validate rules. Walks extend a node path with index and
 * key segments. path_pattern_matches finds the segment starts again from the bare text and passes
 * them to PathMatcher. required_path_segments turns a "$."-rooted path into key and index segments
 * for lookup.
 */
#include "schema/rule_paths.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace velmo {
namespace {

// A bracketed index of a required path: one character must be a digit; a longer text a signed decimal.
std::optional<std::int64_t> read_index(std::string_view text) noexcept {
  // A single character must be a digit, so a lone "+" or "-" is refused here; for example "7"
  // gives 7.
  if (text.size() == 1) {
    if (text[0] < '0' || text[0] > '9') return std::nullopt;
    return text[0] - '0';
  }
  if (text.empty()) return std::nullopt;
  std::size_t start = text[0] == '+' ? 1 : 0;  // from_chars takes a '-' but not a '+'
  // Without this, "+-3" would skip the '+', and from_chars would then read -3.
  if (start == 1 && text.size() > 1 && text[1] == '-') return std::nullopt;
  std::int64_t value = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  // Trailing text such as "3a", a "*", or a value beyond int64 all reject the index.
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

}  // namespace

void append_index_segment(std::string& path, std::size_t index) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, index);
  (void)error;  // 24 digits hold any size_t
  path += '[';
  path.append(digits, end);
  path += ']';
}

void append_key_segment(std::string& path, const Node& key) {
  path += '.';
  if (key.is_scalar()) {
    path += key.value().view();
  } else {
    path += "(complex)";
  }
}

bool path_pattern_matches(std::string_view pattern, std::string_view path) {
  std::vector<std::size_t> starts;
  // Starting at 1 skips the '$'. Each later '.' or '[' counts as a segment start, including one
  // inside a key.
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '.' || path[i] == '[') starts.push_back(i);
  }
  return PathMatcher(pattern).matches(NodePath{path, starts});
}

std::optional<Path> required_path_segments(std::string_view path) {
  if (!path.starts_with("$.")) return std::nullopt;
  std::string_view rest = path.substr(2);
  Path segments;
  while (!rest.empty()) {
    // Doubled dots, as in "$.a..b", add no empty segment.
    if (rest.front() == '.') {
      rest.remove_prefix(1);
      continue;
    }
    if (rest.front() == '[') {
      const std::size_t close = rest.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      const std::optional<std::int64_t> index = read_index(rest.substr(1, close - 1));
      if (!index) return std::nullopt;
      segments.push_back(Segment::index(*index));
      rest.remove_prefix(close + 1);
      continue;
    }
    const std::size_t end = rest.find_first_of(".[");  // the nearer of the two, without scanning past it
    const std::string_view key = rest.substr(0, end);
    segments.push_back(Segment::key(std::string(key)));
    // A key runs to the next '.' or '[' or to the end; for example "a.b[0]" gives key a, key b,
    // index 0.
    rest.remove_prefix(key.size());
  }
  return segments;
}

}  // namespace velmo
