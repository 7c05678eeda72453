// The quick reading of a text against validate rules: the common case, a text that conforms, found without
// building a tree.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "schema/resolve_scalar.hpp"
#include "schema/rule_paths.hpp"
#include "schema/validation.hpp"
#include "tape/event_tape.hpp"

namespace velmo {
namespace {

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
    // Each document's root, then its end. A text without a document loads as null: that is left to the tree.
    if (entries_.empty() || entries_.back().kind != tape::Entry::Kind::DocumentEnd) return false;
    std::size_t at = 0;
    while (at < entries_.size()) {
      if (entries_[at].kind == tape::Entry::Kind::DocumentEnd) return false;
      if (!required_paths_found(at)) return false;
      path_.clear();
      path_.push_back('$');
      starts_.clear();
      if (!node(at, rules_.all()) || entries_[at].kind != tape::Entry::Kind::DocumentEnd) return false;
      ++at;
    }
    return true;
  }

 private:
  using Entry = tape::Entry;

  bool is_scalar(const Entry& e) const noexcept { return e.kind == Entry::Kind::Scalar; }

  // As the tree's check: a quoted or tagged scalar that reads as null is a string.
  bool resolves_to(const Entry& scalar, ValueType type) const {
    Resolved resolved = resolve_scalar(schema_, tape_.text(scalar));
    if (resolved.kind() == Resolved::Kind::Null &&
        (scalar.style != events::ScalarStyle::Plain || scalar.tag != StandardTag::None)) {
      resolved = Resolved::string();
    }
    return is_of_type(resolved, type);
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

  // The node at `at` (path_ and starts_ hold its path when `mask` is not empty); moves `at` past it.
  bool node(std::size_t& at, RuleMask mask) {
    const Entry& e = entries_[at];
    RuleMask elements = 0;  // sequence_of and mapping_of rules, checked on the children
    if (mask != 0) {
      const NodePath p{path_, starts_};
      for (RuleMask m = rules_.candidates(mask, p.text); m != 0; m &= m - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(m));
        if (i >= rules_.size() || !rules_.matches(i, p)) continue;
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
    const RuleMask below = mask != 0 && children != 0 ? rules_.below(mask, NodePath{path_, starts_}) : 0;
    const std::size_t base = path_.size();
    const std::size_t depth = starts_.size();
    if (e.kind == Entry::Kind::SequenceStart) {
      for (std::size_t i = 0; i < children; ++i) {
        const Entry& child = entries_[at];
        if (elements != 0 && is_scalar(child) && !elements_conform(child, elements)) return false;
        if (below != 0) {
          path_.resize(base);
          starts_.resize(depth);
          starts_.push_back(base);
          append_index_segment(path_, i);
        }
        if (!node(at, below)) return false;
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
          starts_.resize(depth);
          starts_.push_back(base);
          path_ += '.';
          path_ += key_text;
        }
        if (!node(at, below)) return false;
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
  std::vector<std::size_t> starts_;  // where each segment of path_ starts
  std::vector<std::string_view> keys_;  // the keys of the mappings being walked, innermost last
};

}  // namespace

bool conforms_quickly(std::string_view text, const load::LoadOptions& options, std::span<const ValidateRule> rules,
                      const SchemaHandle& schema) {
  tape::TapeLease tape;
  return tape->record(text, options.max_depth) == tape::EventTape::Outcome::Recorded &&
         TapeChecker(rules, schema, *tape).conforms();
}

}  // namespace velmo
