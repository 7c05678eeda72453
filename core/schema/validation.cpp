#include "schema/validation.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <variant>

#include "emit/format_float.hpp"
#include "schema/resolve_scalar.hpp"

namespace velmo {
namespace {

constexpr std::string_view kStar = "[*]";

// A rule's path, taken apart once so that testing it against a node path is a few byte compares.
struct PathMatcher {
  enum class Kind : std::uint8_t { Every, Exact, Star };
  Kind kind = Kind::Every;
  std::string_view whole;   // Exact
  std::string_view before;  // Star: the text before "[*]"
  std::string_view after;   // Star: the text after it

  explicit PathMatcher(std::optional<std::string_view> path) noexcept {
    if (!path) return;
    whole = *path;
    const std::size_t at = whole.find(kStar);
    if (at != std::string_view::npos && whole.find(kStar, at + 1) == std::string_view::npos) {
      kind = Kind::Star;
      before = whole.substr(0, at);
      after = whole.substr(at + kStar.size());
    } else {
      kind = Kind::Exact;
    }
  }

  bool matches(std::string_view q) const noexcept {
    switch (kind) {
      case Kind::Every: return true;
      case Kind::Exact: return q.size() == whole.size() && std::memcmp(q.data(), whole.data(), q.size()) == 0;
      case Kind::Star:
        return q.size() > before.size() + after.size() && q.ends_with(after) && q.starts_with(before);
    }
    return false;
  }

  // Whether a path that extends `q` (the path of a descendant of q's node) could match.
  bool may_match_below(std::string_view q) const noexcept {
    switch (kind) {
      case Kind::Every: return true;
      case Kind::Exact: return whole.size() > q.size() && whole.starts_with(q);
      case Kind::Star: return q.size() >= before.size() ? q.starts_with(before) : before.starts_with(q);
    }
    return false;
  }
};

// Rules are tracked in a bit set while walking so that subtrees no rule can reach are skipped; rules past the
// 64th are simply always tried.
using RuleMask = std::uint64_t;
constexpr std::size_t kMaskBits = 64;

// Line and column of byte offsets, from an index of the line feeds built on first use.
class LineFinder {
 public:
  explicit LineFinder(std::string_view source) noexcept : source_(source) {}

  SourcePoint at(std::size_t offset) {
    if (!built_) build();
    const auto next = std::lower_bound(feeds_.begin(), feeds_.end(), offset);
    const std::size_t line = static_cast<std::size_t>(next - feeds_.begin()) + 1;
    const std::size_t line_start = next == feeds_.begin() ? 0 : *(next - 1) + 1;
    return {line, offset - line_start + 1};
  }

 private:
  void build() {
    built_ = true;
    const char* begin = source_.data();
    const char* end = begin + source_.size();
    for (const char* p = begin; p < end;) {
      const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      if (found == nullptr) break;
      const char* feed = static_cast<const char*>(found);
      feeds_.push_back(static_cast<std::size_t>(feed - begin));
      p = feed + 1;
    }
  }

  std::string_view source_;
  std::vector<std::size_t> feeds_;
  bool built_ = false;
};

// A value is "null or missing" for a required rule when the tree holds no value there or a plain scalar that
// stands for none: empty (`key:`), or a text the schema reads as null.
bool is_absent_value(const Node& node, const SchemaHandle& schema) {
  if (node.is_null()) return true;
  if (!node.is_scalar() || node.style() != ScalarStyle::Plain || node.tag() != nullptr) return false;
  const std::string_view text = node.value().view();
  return text.empty() || resolve_scalar(schema, text).kind() == Resolved::Kind::Null;
}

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

class Checker {
 public:
  Checker(std::span<const ValidateRule> rules, const SchemaHandle& schema, std::string_view source)
      : rules_(rules), schema_(schema), lines_(source) {
    matchers_.reserve(rules.size());
    for (const ValidateRule& rule : rules) {
      matchers_.emplace_back(rule.path ? std::optional<std::string_view>(*rule.path) : std::nullopt);
    }
  }

  std::vector<Violation> run(const Node& root) {
    check_required_paths(root);
    walk(root);
    return std::move(found_);
  }

 private:
  void check_required_paths(const Node& root) {
    for (const ValidateRule& rule : rules_) {
      if (!rule.required || !rule.path) continue;
      const std::optional<Path> segments = required_path_segments(*rule.path);
      if (!segments) continue;
      if (std::holds_alternative<EditError>(resolve_path(root, *segments))) {
        found_.push_back({*rule.path, "required path is missing", std::nullopt});
      }
    }
  }

  struct Frame {
    const Node* node;
    std::size_t next_child;
    std::size_t path_size;  // the length of the node's own path in path_
    RuleMask below;         // rules that may match some descendant
  };

  RuleMask all_rules() const noexcept {
    return rules_.size() >= kMaskBits ? ~RuleMask{0} : (RuleMask{1} << rules_.size()) - 1;
  }

  bool in_mask(RuleMask mask, std::size_t i) const noexcept { return i >= kMaskBits || ((mask >> i) & 1U) != 0; }

  // Applies the rules of `mask` that match the node at path_, then returns the rules that may match some
  // descendant of it (none for a node without children).
  RuleMask visit(const Node& node, RuleMask mask) {
    const std::string_view q = path_;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      if (in_mask(mask, i) && matchers_[i].matches(q)) apply(rules_[i], node);
    }
    if (!node.has_children()) return 0;
    // The always-tried rules past the 64th keep every subtree in the walk.
    RuleMask below = rules_.size() > kMaskBits ? ~RuleMask{0} : 0;
    for (std::size_t i = 0; i < rules_.size() && i < kMaskBits; ++i) {
      if (((mask >> i) & 1U) != 0 && matchers_[i].may_match_below(q)) below |= RuleMask{1} << i;
    }
    return below;
  }

  void walk(const Node& root) {
    path_.assign("$");
    const RuleMask root_below = visit(root, all_rules());
    if (root_below == 0) return;
    std::vector<Frame> stack;
    stack.push_back({&root, 0, path_.size(), root_below});
    while (!stack.empty()) {
      Frame& top = stack.back();
      const Node& parent = *top.node;
      if (top.next_child == parent.size()) {
        stack.pop_back();
        continue;
      }
      const std::size_t i = top.next_child++;
      path_.resize(top.path_size);
      const Node* child = nullptr;
      if (parent.is_sequence()) {
        append_index_segment(path_, i);
        child = &parent.items()[i];
      } else {
        const PairEntry& entry = parent.pairs()[i];
        append_key_segment(path_, entry.key());
        child = &entry.value();
      }
      const RuleMask below = visit(*child, top.below);
      if (below != 0) stack.push_back({child, 0, path_.size(), below});  // `top` dangles from here on
    }
  }

  void apply(const ValidateRule& rule, const Node& node) {
    if (rule.required && is_absent_value(node, schema_)) {
      found_.push_back({std::string(path_), "required value is null or missing", std::nullopt});
      return;
    }
    switch (rule.check) {
      case ValidateRule::Check::Type:
        if (node.is_scalar()) check_scalar(node, rule.type, "expected ", [&](std::string& p) { p = path_; });
        break;
      case ValidateRule::Check::SequenceOf:
        if (!node.is_sequence()) break;
        for (std::size_t i = 0; i < node.size(); ++i) {
          const Node& item = node.items()[i];
          if (!item.is_scalar()) continue;
          check_scalar(item, rule.type, "expected sequence element ", [&](std::string& p) {
            p = path_;
            append_index_segment(p, i);
          });
        }
        break;
      case ValidateRule::Check::MappingOf:
        if (!node.is_mapping()) break;
        for (const PairEntry& entry : node.pairs()) {
          if (!entry.value().is_scalar()) continue;
          check_scalar(entry.value(), rule.type, "expected mapping value ", [&](std::string& p) {
            p = path_;
            append_key_segment(p, entry.key());
          });
        }
        break;
      case ValidateRule::Check::RequiredOnly: break;
    }
  }

  // Records a violation when the scalar does not resolve to `type`; `write_path` puts the scalar's path in its
  // argument, so that a path text is made only for a violation.
  template <class WritePath>
  void check_scalar(const Node& scalar, ValueType type, std::string_view what, WritePath&& write_path) {
    const std::string_view text = scalar.value().view();
    const Resolved resolved = resolve_scalar(schema_, text);
    if (is_of_type(resolved, type)) return;
    Violation v;
    write_path(v.path);
    v.message.reserve(what.size() + 24 + text.size());
    v.message += what;
    v.message += value_type_name(type);
    v.message += " but got ";
    append_resolved(v.message, resolved, text);
    if (const std::optional<SourceRange> range = scalar.source_range()) v.position = lines_.at(range->start);
    found_.push_back(std::move(v));
  }

  std::span<const ValidateRule> rules_;
  const SchemaHandle& schema_;
  LineFinder lines_;
  std::vector<PathMatcher> matchers_;
  std::string path_;  // the path of the node being visited, grown and cut back as the walk goes
  std::vector<Violation> found_;
};

// A bracketed index of a required path: one character must be a digit; a longer text a signed decimal.
std::optional<std::int64_t> read_index(std::string_view text) noexcept {
  if (text.size() == 1) {
    if (text[0] < '0' || text[0] > '9') return std::nullopt;
    return text[0] - '0';
  }
  if (text.empty()) return std::nullopt;
  std::size_t start = text[0] == '+' ? 1 : 0;  // from_chars takes a '-' but not a '+'
  if (start == 1 && text.size() > 1 && text[1] == '-') return std::nullopt;
  std::int64_t value = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

}  // namespace

bool path_pattern_matches(std::string_view pattern, std::string_view path) noexcept {
  return PathMatcher(pattern).matches(path);
}

std::optional<Path> required_path_segments(std::string_view path) {
  if (!path.starts_with("$.")) return std::nullopt;
  std::string_view rest = path.substr(2);
  Path segments;
  while (!rest.empty()) {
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
    const std::size_t end = std::min(rest.find('.'), rest.find('['));
    const std::string_view key = rest.substr(0, end);
    segments.push_back(Segment::key(std::string(key)));
    rest.remove_prefix(key.size());
  }
  return segments;
}

void append_float_debug(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
    return;
  }
  const double magnitude = std::fabs(x);
  if (magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
    append_float(out, x);  // positional, with ".0" when it has no point
    return;
  }
  char text[40];
  const auto [end, error] = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
  (void)error;  // the buffer covers every finite value
  const std::string_view scientific(text, static_cast<std::size_t>(end - text));
  const std::size_t e_at = scientific.find('e');
  out += scientific.substr(0, e_at + 1);
  std::string_view exponent = scientific.substr(e_at + 1);
  if (exponent.front() == '-') out += '-';
  if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += exponent;
}

void append_resolved(std::string& out, const Resolved& resolved, std::string_view text) {
  switch (resolved.kind()) {
    case Resolved::Kind::Null: out += "Null"; return;
    case Resolved::Kind::Bool: out += resolved.as_bool() ? "Bool(true)" : "Bool(false)"; return;
    case Resolved::Kind::Int: {
      char digits[24];
      const auto [end, error] = std::to_chars(digits, digits + sizeof digits, resolved.as_int());
      (void)error;  // 24 characters hold any int64
      out += "Int(";
      out.append(digits, end);
      out += ')';
      return;
    }
    case Resolved::Kind::Float:
      out += "Float(";
      append_float_debug(out, resolved.as_float());
      out += ')';
      return;
    case Resolved::Kind::Str:
      out += "Str(";
      append_debug_quoted(out, text);
      out += ')';
      return;
  }
}

std::vector<Violation> check_document(const Node& root, std::span<const ValidateRule> rules,
                                      const SchemaHandle& schema, std::string_view source) {
  if (rules.empty()) return {};
  return Checker(rules, schema, source).run(root);
}

std::string render_violations(std::span<const Violation> violations) {
  std::string out;
  for (const Violation& v : violations) {
    if (&v != violations.data()) out += "; ";
    if (v.position) {
      out += std::to_string(v.position->line);
      out += ':';
      out += std::to_string(v.position->column);
    } else {
      out += v.path;
    }
    out += ": ";
    out += v.message;
  }
  return out;
}

}  // namespace velmo
