// How the paths of validate rules name the nodes of a document: matching a rule path against a node path, the
// per-node filter that keeps a walk's cost independent of the number of rules, and required paths as segments.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editing/path.hpp"
#include "schema/validate_rule.hpp"
#include "tree/node.hpp"

namespace velmo {

// A node's path as the walks write it: the text ("$.items[0].name") and where each of its segments ("[0]",
// ".items", ".name") starts. Keys are written unescaped, so only the walk knows where one ends.
struct NodePath {
  std::string_view text;
  std::span<const std::size_t> starts;
};

// Whether the rule path `pattern` names the node path `path`, whose segments start at every '.' and '[' after
// the leading "$" (for paths without such characters in their keys). Patterns are matched segment by segment:
// "[*]" stands for exactly one sequence item and ".*" for exactly one mapping entry; any other text must equal
// the path's text over whole segments.
bool path_pattern_matches(std::string_view pattern, std::string_view path);

// The segments of a required path ("$.a.b[0]", "$.items[-1].name"), or nothing when the path is not one the
// required check looks up: not starting with "$.", or holding an index that is "*", not a number or not closed.
std::optional<Path> required_path_segments(std::string_view path);

// Node paths grow by these as a walk goes down: "[3]" for an item, ".key" (or ".(complex)") for an entry's value.
void append_index_segment(std::string& path, std::size_t index);
void append_key_segment(std::string& path, const Node& key);

// A rule's path, taken apart once so that testing it against a node path is a few byte compares.
struct PathMatcher {
  // Every: no path. Exact: a path without wildcards, matched as text. Pattern: literal text and wildcards.
  enum class Kind : std::uint8_t { Every, Exact, Pattern };
  struct Piece {
    enum class Kind : std::uint8_t { Text, AnyItem, AnyEntry };
    Kind kind;
    std::string_view text;  // Text only
  };
  // How far a pattern reaches a node path: not at all, only to some descendant, or to the node itself.
  enum class Reach : std::uint8_t { None, Below, Here };

  Kind kind = Kind::Every;
  std::string_view whole;     // Exact
  std::vector<Piece> pieces;  // Pattern

  // The last (up to) eight bytes of a matching path, placed as they load from its last eight bytes: one compare
  // turns most paths away before any text compare.
  std::uint64_t tail_word = 0;
  std::uint64_t tail_mask = 0;

  explicit PathMatcher(std::optional<std::string_view> path) {
    if (!path) return;
    whole = *path;
    std::size_t literal = 0;  // where the text piece being read starts
    std::size_t i = 0;
    const auto flush = [&](std::size_t end) {
      if (end > literal) pieces.push_back({Piece::Kind::Text, whole.substr(literal, end - literal)});
    };
    while (i < whole.size()) {
      if (whole.substr(i).starts_with("[*]")) {
        flush(i);
        pieces.push_back({Piece::Kind::AnyItem, {}});
        literal = i += 3;
      } else if (whole[i] == '.' && i + 1 < whole.size() && whole[i + 1] == '*' &&
                 (i + 2 == whole.size() || whole[i + 2] == '.' || whole[i + 2] == '[')) {
        flush(i);
        pieces.push_back({Piece::Kind::AnyEntry, {}});
        literal = i += 2;
      } else {
        ++i;
      }
    }
    if (literal == 0) {
      kind = Kind::Exact;
      pieces.clear();
      set_tail(whole);
      return;
    }
    flush(whole.size());
    kind = Kind::Pattern;
    set_tail(whole.substr(literal));  // the text after the last wildcard
  }

  void set_tail(std::string_view end) noexcept {
    const std::size_t n = std::min<std::size_t>(8, end.size());
    unsigned char bytes[8] = {};
    unsigned char mask[8] = {};
    if (n != 0) std::memcpy(bytes + 8 - n, end.data() + end.size() - n, n);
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

  // The pieces laid over the path's segments, left to right.
  Reach reach(const NodePath& p) const noexcept {
    const std::string_view text = p.text;
    std::size_t pos = 0;
    std::size_t seg = 0;  // the first segment that starts at or after pos
    for (const Piece& piece : pieces) {
      if (pos == text.size()) return Reach::Below;
      if (piece.kind == Piece::Kind::Text) {
        const std::string_view rest = text.substr(pos);
        if (rest.size() < piece.text.size()) return piece.text.starts_with(rest) ? Reach::Below : Reach::None;
        if (!rest.starts_with(piece.text)) return Reach::None;
        pos += piece.text.size();
        while (seg < p.starts.size() && p.starts[seg] < pos) ++seg;
        if (pos != text.size() && (seg == p.starts.size() || p.starts[seg] != pos)) return Reach::None;
        continue;
      }
      if (seg == p.starts.size() || p.starts[seg] != pos) return Reach::None;
      if (text[pos] != (piece.kind == Piece::Kind::AnyItem ? '[' : '.')) return Reach::None;
      ++seg;
      pos = seg < p.starts.size() ? p.starts[seg] : text.size();
    }
    return pos == text.size() ? Reach::Here : Reach::None;
  }

  bool matches(const NodePath& p) const noexcept {
    const std::string_view q = p.text;
    switch (kind) {
      case Kind::Every: return true;
      case Kind::Exact:
        return q.size() == whole.size() && tail_may_match(q) && std::memcmp(q.data(), whole.data(), q.size()) == 0;
      case Kind::Pattern: return tail_may_match(q) && reach(p) == Reach::Here;
    }
    return false;
  }

  // Whether a path that extends `p` (the path of a descendant of p's node) could match.
  bool may_match_below(const NodePath& p) const noexcept {
    switch (kind) {
      case Kind::Every: return true;
      case Kind::Exact: return whole.size() > p.text.size() && whole.starts_with(p.text);
      case Kind::Pattern: return reach(p) == Reach::Below;
    }
    return false;
  }
};

// Rules are tracked in a bit set while walking so that subtrees no rule can reach are skipped; rules past the
// 64th are simply always tried.
using RuleMask = std::uint64_t;
inline constexpr std::size_t kMaskBits = 64;

// The rules with their paths taken apart, and the bit-set bookkeeping both walks share.
//
// Most nodes are named by no rule. So that a node costs about the same however many rules there are, the rules
// are entered in small filters by a hash of the last (up to eight) bytes their paths must end with (after the
// last wildcard, if any), one filter per length; a node whose path ends otherwise skips them all, and only the
// rules without such an end (no path, or nothing after the last wildcard) are tried at every node.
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
  bool matches(std::size_t i, const NodePath& p) const noexcept { return matchers_[i].matches(p); }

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

  // The rules of `mask` that may match some descendant of the node at `p`. Rules past the 64th, always tried,
  // keep every subtree in the walk.
  RuleMask below(RuleMask mask, const NodePath& p) const noexcept {
    RuleMask out = rules_.size() > kMaskBits ? ~RuleMask{0} : 0;
    for (RuleMask m = mask; m != 0; m &= m - 1) {
      const auto i = static_cast<std::size_t>(std::countr_zero(m));
      if (i >= rules_.size()) break;
      if (matchers_[i].may_match_below(p)) out |= RuleMask{1} << i;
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

}  // namespace velmo
