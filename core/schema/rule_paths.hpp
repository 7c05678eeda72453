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

// Whether the rule path `pattern` names the node path `path`: equal texts, or, for a pattern holding "[*]"
// exactly once, a longer path that starts with the text before it and ends with the text after it.
bool path_pattern_matches(std::string_view pattern, std::string_view path) noexcept;

// The segments of a required path ("$.a.b[0]", "$.items[-1].name"), or nothing when the path is not one the
// required check looks up: not starting with "$.", or holding an index that is "*", not a number or not closed.
std::optional<Path> required_path_segments(std::string_view path);

// Node paths grow by these as a walk goes down: "[3]" for an item, ".key" (or ".(complex)") for an entry's value.
void append_index_segment(std::string& path, std::size_t index);
void append_key_segment(std::string& path, const Node& key);

inline constexpr std::string_view kStar = "[*]";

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
inline constexpr std::size_t kMaskBits = 64;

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

}  // namespace velmo
