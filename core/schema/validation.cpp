#include "schema/validation.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <variant>

#include "emit/format_float.hpp"
#include "schema/resolve_scalar.hpp"
#include "tape/event_tape.hpp"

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

  // The last (up to) eight bytes of a matching path, placed as they load from its last eight bytes: one compare
  // turns most paths away before any text compare.
  std::uint64_t tail_word = 0;
  std::uint64_t tail_mask = 0;

  explicit PathMatcher(std::optional<std::string_view> path) noexcept {
    if (!path) return;
    whole = *path;
    const std::size_t at = whole.find(kStar);
    if (at != std::string_view::npos && whole.find(kStar, at + 1) == std::string_view::npos) {
      kind = Kind::Star;
      before = whole.substr(0, at);
      after = whole.substr(at + kStar.size());
      set_tail(after);
    } else {
      kind = Kind::Exact;
      set_tail(whole);
    }
  }

  void set_tail(std::string_view end) noexcept {
    const std::size_t n = std::min<std::size_t>(8, end.size());
    unsigned char bytes[8] = {};
    unsigned char mask[8] = {};
    std::memcpy(bytes + 8 - n, end.data() + end.size() - n, n);
    std::memset(mask + 8 - n, 0xFF, n);
    std::memcpy(&tail_word, bytes, 8);
    std::memcpy(&tail_mask, mask, 8);
  }

  bool tail_may_match(std::string_view q) const noexcept {
    if (q.size() < 8) return true;  // too short for one load: the full compare decides
    std::uint64_t word = 0;
    std::memcpy(&word, q.data() + q.size() - 8, 8);
    return (word & tail_mask) == tail_word;
  }

  bool matches(std::string_view q) const noexcept {
    switch (kind) {
      case Kind::Every: return true;
      case Kind::Exact:
        return q.size() == whole.size() && tail_may_match(q) && std::memcmp(q.data(), whole.data(), q.size()) == 0;
      case Kind::Star:
        return q.size() > before.size() + after.size() && tail_may_match(q) && q.ends_with(after) &&
               q.starts_with(before);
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

// The rules with their paths taken apart, and the bit-set bookkeeping both walks share.
//
// Most nodes are named by no rule. So that a node costs about the same however many rules there are, the rules
// are entered in small filters by a hash of the last (up to eight) bytes their paths must end with (after the
// "[*]", if any), one filter per length; a node whose path ends otherwise skips them all, and only the rules
// without such an end (no path, or nothing after the "[*]") are tried at every node.
class RuleSet {
 public:
  explicit RuleSet(std::span<const ValidateRule> rules) : rules_(rules) {
    matchers_.reserve(rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const ValidateRule& rule = rules[i];
      const PathMatcher& m =
          matchers_.emplace_back(rule.path ? std::optional<std::string_view>(*rule.path) : std::nullopt);
      if (i >= kMaskBits) continue;
      const auto length = static_cast<unsigned>(std::popcount(m.tail_mask) / 8);
      if (m.kind == PathMatcher::Kind::Every || length == 0) {
        tried_everywhere_ |= RuleMask{1} << i;
        continue;
      }
      const unsigned h = tail_hash(m.tail_word);
      filters_[length - 1][h / 64] |= std::uint64_t{1} << (h % 64);
      masks_[length - 1] = m.tail_mask;
      lengths_ |= 1U << (length - 1);
    }
  }

  std::size_t size() const noexcept { return rules_.size(); }
  const ValidateRule& operator[](std::size_t i) const noexcept { return rules_[i]; }
  bool matches(std::size_t i, std::string_view q) const noexcept { return matchers_[i].matches(q); }

  RuleMask all() const noexcept {
    return rules_.size() >= kMaskBits ? ~RuleMask{0} : (RuleMask{1} << rules_.size()) - 1;
  }

  // The rules of `mask` that may match the path `q` itself (rules past the 64th are not in any mask).
  RuleMask candidates(RuleMask mask, std::string_view q) const noexcept {
    if (q.size() < 8) return mask;
    std::uint64_t word = 0;
    std::memcpy(&word, q.data() + q.size() - 8, 8);
    for (unsigned lengths = lengths_; lengths != 0; lengths &= lengths - 1) {
      const auto length = static_cast<unsigned>(std::countr_zero(lengths));  // one less than the byte count
      const unsigned h = tail_hash(word & masks_[length]);
      if ((filters_[length][h / 64] >> (h % 64) & 1U) != 0) return mask;
    }
    return mask & tried_everywhere_;
  }

  // The rules of `mask` that may match some descendant of the node at `q`, whose parent's path is the first
  // `parent_size` bytes of `q` (0 for the root). Rules past the 64th, always tried, keep every subtree in the
  // walk.
  RuleMask below(RuleMask mask, std::string_view q, std::size_t parent_size) const noexcept {
    RuleMask out = rules_.size() > kMaskBits ? ~RuleMask{0} : 0;
    for (RuleMask m = mask; m != 0; m &= m - 1) {
      const auto i = static_cast<std::size_t>(std::countr_zero(m));
      if (i >= rules_.size()) break;
      const PathMatcher& matcher = matchers_[i];
      // A rule in the mask may match below the parent: when the parent's path already holds all the text before
      // the "[*]", so does this path.
      const bool known = matcher.kind == PathMatcher::Kind::Every ||
                         (matcher.kind == PathMatcher::Kind::Star && parent_size != 0 &&
                          parent_size >= matcher.before.size());
      if (known || matcher.may_match_below(q)) out |= RuleMask{1} << i;
    }
    return out;
  }

 private:
  static unsigned tail_hash(std::uint64_t word) noexcept {
    return static_cast<unsigned>((word * 0x9E3779B97F4A7C15ULL) >> 56);
  }

  std::span<const ValidateRule> rules_;
  std::vector<PathMatcher> matchers_;
  std::uint64_t filters_[8][4] = {};  // by the length of the end, less one: 256 bits each
  std::uint64_t masks_[8] = {};       // the bytes of the end, as tail_mask keeps them
  unsigned lengths_ = 0;              // the lengths in use, as bits
  RuleMask tried_everywhere_ = 0;
};

class Checker {
 public:
  Checker(std::span<const ValidateRule> rules, const SchemaHandle& schema, std::string_view source)
      : rules_(rules), schema_(schema), lines_(source) {}

  std::vector<Violation> run(const Node& root) {
    check_required_paths(root);
    walk(root);
    return std::move(found_);
  }

 private:
  void check_required_paths(const Node& root) {
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      const ValidateRule& rule = rules_[i];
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

  // Applies the rules of `mask` that match the node at path_ (its parent's path being the first `parent_size`
  // bytes), then returns the rules that may match some descendant of it (none for a node without children).
  RuleMask visit(const Node& node, RuleMask mask, std::size_t parent_size) {
    const std::string_view q = path_;
    for (RuleMask m = rules_.candidates(mask, q); m != 0; m &= m - 1) {
      const auto i = static_cast<std::size_t>(std::countr_zero(m));
      if (i < rules_.size() && rules_.matches(i, q)) apply(rules_[i], node);
    }
    for (std::size_t i = kMaskBits; i < rules_.size(); ++i) {
      if (rules_.matches(i, q)) apply(rules_[i], node);
    }
    return node.has_children() ? rules_.below(mask, q, parent_size) : 0;
  }

  void walk(const Node& root) {
    path_.clear();
    path_.push_back('$');
    const RuleMask root_below = visit(root, rules_.all(), 0);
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
      const RuleMask below = visit(*child, top.below, top.path_size);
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

  RuleSet rules_;
  const SchemaHandle& schema_;
  LineFinder lines_;
  std::string path_;  // the path of the node being visited, grown and cut back as the walk goes
  std::vector<Violation> found_;
};

// The quick reading of a text that conforms, the common case: the parser's events recorded on a flat tape and
// walked once, with no tree built. It only answers "certainly conforms"; at the first thing to report, or
// anything it leaves to the tree (merge keys, aliases, complex or repeated keys, a failed parse, no document),
// it answers no, and the text is loaded and checked again through the tree, which words every message. So
// each test here is the tree walk's own, over tape entries.
class TapeChecker {
 public:
  TapeChecker(std::span<const ValidateRule> rules, const SchemaHandle& schema, const tape::EventTape& tape)
      : rules_(rules), schema_(schema), tape_(tape), entries_(tape.entries()) {}

  bool conforms() {
    if (rules_.size() > kMaskBits) return false;  // the element checks below keep their rules in one bit set
    // One document, whose root is the first entry. Other documents would need their keys checked too, and a
    // text without a document loads as null: both are left to the tree.
    if (entries_.empty() || entries_.back().kind != tape::Entry::Kind::DocumentEnd ||
        entries_.front().kind == tape::Entry::Kind::DocumentEnd) {
      return false;
    }
    std::size_t at = 0;
    if (!required_paths_found(at)) return false;
    path_.clear();
    path_.push_back('$');
    return node(at, rules_.all(), 0) && at + 1 == entries_.size();
  }

 private:
  using Entry = tape::Entry;

  bool is_scalar(const Entry& e) const noexcept { return e.kind == Entry::Kind::Scalar; }

  bool resolves_to(const Entry& scalar, ValueType type) const {
    return is_of_type(resolve_scalar(schema_, tape_.text(scalar)), type);
  }

  // As is_absent_value: a plain, untagged scalar that is empty or that the schema reads as null.
  bool is_absent(const Entry& e) const {
    if (!is_scalar(e) || e.style != events::ScalarStyle::Plain || e.tag != StandardTag::None) return false;
    const std::string_view text = tape_.text(e);
    return text.empty() || resolve_scalar(schema_, text).kind() == Resolved::Kind::Null;
  }

  // The index just past the node starting at `at`.
  std::size_t skip(std::size_t at) const noexcept {
    std::size_t open = 0;
    do {
      const Entry::Kind kind = entries_[at++].kind;
      if (kind == Entry::Kind::MappingStart || kind == Entry::Kind::SequenceStart) {
        ++open;
      } else if (kind == Entry::Kind::End) {
        --open;
      }
    } while (open != 0);
    return at;
  }

  // The required-path pre-pass, as resolve_path follows the segments.
  bool required_paths_found(std::size_t root) const {
    for (std::size_t r = 0; r < rules_.size(); ++r) {
      const ValidateRule& rule = rules_[r];
      if (!rule.required || !rule.path) continue;
      const std::optional<Path> segments = required_path_segments(*rule.path);
      if (segments && !leads_somewhere(root, *segments)) return false;
    }
    return true;
  }

  bool leads_somewhere(std::size_t at, const Path& segments) const {
    for (const Segment& seg : segments) {
      const Entry& e = entries_[at];
      const std::size_t children = e.size;
      if (e.kind == Entry::Kind::MappingStart) {
        if (!seg.is_key()) return false;
        std::size_t child = at + 1;
        bool found = false;
        for (std::size_t i = 0; i < children && !found; i += 2) {
          const Entry& key = entries_[child];
          found = is_scalar(key) && tape_.text(key) == seg.key_text();
          child = skip(child);  // to the value
          if (!found) child = skip(child);
        }
        if (!found) return false;
        at = child;
      } else if (e.kind == Entry::Kind::SequenceStart) {
        if (seg.is_key()) return false;
        const auto n = static_cast<std::int64_t>(children);
        const std::int64_t index = seg.index_value() < 0 ? n + seg.index_value() : seg.index_value();
        if (index < 0 || index >= n) return false;
        std::size_t child = at + 1;
        for (std::int64_t i = 0; i < index; ++i) child = skip(child);
        at = child;
      } else {
        return false;
      }
    }
    return true;
  }

  bool elements_conform(const Entry& child, RuleMask elements) const {
    for (std::size_t i = 0; elements != 0; ++i, elements >>= 1) {
      if ((elements & 1U) != 0 && !resolves_to(child, rules_[i].type)) return false;
    }
    return true;
  }

  bool duplicate_keys(std::size_t first) {
    const auto begin = keys_.begin() + static_cast<std::ptrdiff_t>(first);
    const std::size_t count = keys_.size() - first;
    if (count <= 8) {
      for (auto a = begin; a != keys_.end(); ++a) {
        for (auto b = a + 1; b != keys_.end(); ++b) {
          if (a->size() == b->size() && (a->empty() || a->front() == b->front()) && *a == *b) return true;
        }
      }
      return false;
    }
    std::sort(begin, keys_.end());
    return std::adjacent_find(begin, keys_.end()) != keys_.end();
  }

  // The node at `at` (path_ holds its path when `mask` is not empty, its parent's path being the first
  // `parent_size` bytes of it); moves `at` past it.
  bool node(std::size_t& at, RuleMask mask, std::size_t parent_size) {
    const Entry& e = entries_[at];
    RuleMask elements = 0;  // sequence_of and mapping_of rules, checked on the children
    if (mask != 0) {
      const std::string_view q = path_;
      for (RuleMask m = rules_.candidates(mask, q); m != 0; m &= m - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(m));
        if (i >= rules_.size() || !rules_.matches(i, q)) continue;
        const ValidateRule& rule = rules_[i];
        if (rule.required && is_absent(e)) return false;
        switch (rule.check) {
          case ValidateRule::Check::Type:
            if (is_scalar(e) && !resolves_to(e, rule.type)) return false;
            break;
          case ValidateRule::Check::SequenceOf:
            if (e.kind == Entry::Kind::SequenceStart) elements |= RuleMask{1} << i;
            break;
          case ValidateRule::Check::MappingOf:
            if (e.kind == Entry::Kind::MappingStart) elements |= RuleMask{1} << i;
            break;
          case ValidateRule::Check::RequiredOnly: break;
        }
      }
    }
    ++at;
    if (is_scalar(e)) return true;
    const std::size_t children = e.size;
    const RuleMask below = mask != 0 && children != 0 ? rules_.below(mask, path_, parent_size) : 0;
    const std::size_t base = path_.size();
    if (e.kind == Entry::Kind::SequenceStart) {
      for (std::size_t i = 0; i < children; ++i) {
        const Entry& child = entries_[at];
        if (elements != 0 && is_scalar(child) && !elements_conform(child, elements)) return false;
        if (below != 0) {
          path_.resize(base);
          append_index_segment(path_, i);
        }
        if (!node(at, below, base)) return false;
      }
    } else {
      const std::size_t first_key = keys_.size();
      for (std::size_t i = 0; i < children; i += 2) {
        const Entry& key = entries_[at++];
        if (!is_scalar(key)) return false;
        const std::string_view key_text = tape_.text(key);
        keys_.push_back(key_text);
        const Entry& value = entries_[at];
        if (elements != 0 && is_scalar(value) && !elements_conform(value, elements)) return false;
        if (below != 0) {
          path_.resize(base);
          path_ += '.';
          path_ += key_text;
        }
        if (!node(at, below, base)) return false;
      }
      if (duplicate_keys(first_key)) return false;
      keys_.resize(first_key);
    }
    ++at;  // the collection's end
    return true;
  }

  RuleSet rules_;
  const SchemaHandle& schema_;
  const tape::EventTape& tape_;
  const std::vector<Entry>& entries_;
  std::string path_;
  std::vector<std::string_view> keys_;  // the keys of the mappings being walked, innermost last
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

bool conforms_quickly(std::string_view text, const load::LoadOptions& options, std::span<const ValidateRule> rules,
                      const SchemaHandle& schema) {
  tape::TapeLease tape;
  return tape->record(text, options.max_depth) == tape::EventTape::Outcome::Recorded &&
         TapeChecker(rules, schema, *tape).conforms();
}

std::variant<std::vector<Violation>, LoadError> load_and_check(std::string_view text,
                                                               const load::LoadOptions& options,
                                                               std::span<const ValidateRule> rules,
                                                               const SchemaHandle& schema) {
  if (conforms_quickly(text, options, rules, schema)) return std::vector<Violation>{};
  load::LoadOneResult loaded = load::load_one(text, options);
  if (LoadError* e = std::get_if<LoadError>(&loaded)) return std::move(*e);
  return check_document(std::get<Node>(loaded), rules, schema, text);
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
