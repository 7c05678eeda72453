#include "schema/validation.hpp"

#include <bit>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <variant>

#include "editing/line_index.hpp"
#include "schema/resolve_scalar.hpp"
#include "schema/resolved_text.hpp"
#include "schema/rule_paths.hpp"

namespace velmo {
namespace {

// Line and column (both from 1, the column in bytes) of byte offsets, from a line index built on first use: most
// checks find nothing to place.
class LinePositions {
 public:
  explicit LinePositions(std::string_view source) noexcept : source_(source) {}

  SourcePoint at(std::size_t offset) {
    if (!index_) index_.emplace(source_);
    const std::size_t line = index_->line_of(offset);
    return {line + 1, offset - index_->start_of_line(line) + 1};
  }

 private:
  std::string_view source_;
  std::optional<editing::LineIndex> index_;
};

// A value is "null or missing" for a required rule when the tree holds no value there or a plain scalar that
// stands for none: empty (`key:`), or a text the schema reads as null.
bool is_absent_value(const Node& node, const SchemaHandle& schema) {
  if (node.is_null()) return true;
  if (!node.is_scalar() || node.style() != ScalarStyle::Plain || node.tag() != nullptr) return false;
  const std::string_view text = node.value().view();
  return text.empty() || resolve_scalar(schema, text).kind() == Resolved::Kind::Null;
}

class Checker {
 public:
  Checker(std::span<const ValidateRule> rules, const SchemaHandle& schema, std::string_view source)
      : rules_(rules), schema_(schema), lines_(source) {}

  std::vector<Violation> run(const Node& root) {
    find_aliased_nodes(root);
    check_required_paths(root);
    walk(root);
    return std::move(found_);
  }

 private:
  // Which node each alias names (the last one before it in the text with that anchor), so that the rules meet
  // the value a load gives there; and how many nodes the tree holds, for the walk's budget.
  void find_aliased_nodes(const Node& root) {
    std::unordered_map<std::string_view, const Node*> latest;
    std::vector<const Node*> todo{&root};
    std::size_t nodes = 0;
    while (!todo.empty()) {
      const Node& n = *todo.back();
      todo.pop_back();
      ++nodes;
      if (n.is_alias()) {
        if (const auto it = latest.find(n.alias_name()); it != latest.end()) named_.emplace(&n, it->second);
        continue;
      }
      if (const std::string* anchor = n.anchor()) latest[*anchor] = &n;
      if (n.is_sequence()) {
        for (std::size_t i = n.size(); i-- > 0;) todo.push_back(&n.items()[i]);
      } else if (n.is_mapping()) {
        for (std::size_t i = n.size(); i-- > 0;) {
          todo.push_back(&n.pairs()[i].value());  // popped after its key
          todo.push_back(&n.pairs()[i].key());
        }
      }
    }
    // Aliases nested in aliased nodes multiply; past this many visits the walk stops following them.
    visit_budget_ = 16 * nodes + 100000;
  }

  // The node an alias names, or `node` itself when it is no alias. Past the budget an alias is no longer
  // followed, and that is reported once (the document is not passed unchecked).
  const Node& through_alias(const Node& node) {
    if (!node.is_alias()) return node;
    const auto it = named_.find(&node);
    if (it == named_.end()) return node;
    if (visits_ > visit_budget_) {
      if (!over_budget_) {
        over_budget_ = true;
        found_.push_back({std::string(path_), "aliases expand beyond what validation follows", std::nullopt,
                          std::nullopt});
      }
      return node;
    }
    return *it->second;
  }

  void check_required_paths(const Node& root) {
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      const ValidateRule& rule = rules_[i];
      if (!rule.required || !rule.path) continue;
      const std::optional<Path> segments = required_path_segments(*rule.path);
      if (!segments) continue;
      if (!leads_somewhere(root, *segments)) {
        found_.push_back({*rule.path, "required path is missing", std::nullopt, std::nullopt});
      }
    }
  }

  // As resolve_path finds a node, but through the nodes aliases name.
  bool leads_somewhere(const Node& root, const Path& segments) const {
    const Node* current = &root;
    for (const Segment& seg : segments) {
      if (current->is_mapping()) {
        if (!seg.is_key()) return false;
        const PairEntry* e = find_key_by_text(*current, seg.key_text());
        if (e == nullptr) return false;
        current = &named_or_self(e->value());
      } else if (current->is_sequence()) {
        if (seg.is_key()) return false;
        const auto n = static_cast<std::int64_t>(current->size());
        const std::int64_t at = seg.index_value() < 0 ? n + seg.index_value() : seg.index_value();
        if (at < 0 || at >= n) return false;
        current = &named_or_self(current->items()[static_cast<std::size_t>(at)]);
      } else {
        return false;
      }
    }
    return true;
  }

  struct Frame {
    const Node* node;
    std::size_t next_child;
    std::size_t path_size;  // the length of the node's own path in path_
    RuleMask below;         // rules that may match some descendant
  };

  // Applies the rules of `mask` that match the node at path_ (its segments starting at starts_), then returns
  // the rules that may match some descendant of it (none for a node without children).
  RuleMask visit(const Node& node, RuleMask mask) {
    ++visits_;
    const NodePath p{path_, starts_};
    for (RuleMask m = rules_.candidates(mask, p.text); m != 0; m &= m - 1) {
      const auto i = static_cast<std::size_t>(std::countr_zero(m));
      if (i < rules_.size() && rules_.matches(i, p)) apply(rules_[i], node);
    }
    for (std::size_t i = kMaskBits; i < rules_.size(); ++i) {
      if (rules_.matches(i, p)) apply(rules_[i], node);
    }
    return node.has_children() ? rules_.below(mask, p) : 0;
  }

  void walk(const Node& root) {
    path_.clear();
    path_.push_back('$');
    starts_.clear();
    const RuleMask root_below = visit(root, rules_.all());  // a root is never an alias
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
      starts_.resize(stack.size() - 1);  // the parent's segments
      starts_.push_back(top.path_size);
      const Node* child = nullptr;
      if (parent.is_sequence()) {
        append_index_segment(path_, i);
        child = &parent.items()[i];
      } else {
        const PairEntry& entry = parent.pairs()[i];
        append_key_segment(path_, entry.key());
        child = &entry.value();
      }
      child = &through_alias(*child);
      const RuleMask below = visit(*child, top.below);
      if (below != 0) stack.push_back({child, 0, path_.size(), below});  // `top` dangles from here on
    }
  }

  void apply(const ValidateRule& rule, const Node& node) {
    if (rule.required && is_absent_value(node, schema_)) {
      found_.push_back({std::string(path_), "required value is null or missing", std::nullopt, std::nullopt});
      return;
    }
    switch (rule.check) {
      case ValidateRule::Check::Type:
        if (node.is_scalar()) check_scalar(node, rule.type, "expected ", [&](std::string& p) { p = path_; });
        break;
      case ValidateRule::Check::SequenceOf:
        if (!node.is_sequence()) break;
        visits_ += node.size();
        for (std::size_t i = 0; i < node.size(); ++i) {
          const Node& item = named_or_self(node.items()[i]);
          if (!item.is_scalar()) continue;
          check_scalar(item, rule.type, "expected sequence element ", [&](std::string& p) {
            p = path_;
            append_index_segment(p, i);
          });
        }
        break;
      case ValidateRule::Check::MappingOf:
        if (!node.is_mapping()) break;
        visits_ += node.size();
        for (const PairEntry& entry : node.pairs()) {
          const Node& value = named_or_self(entry.value());
          if (!value.is_scalar()) continue;
          check_scalar(value, rule.type, "expected mapping value ", [&](std::string& p) {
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
    Resolved resolved = resolve_scalar(schema_, text);
    // What `required` takes for a value is no null here either: a quoted or tagged "" or "null" is a string.
    if (resolved.kind() == Resolved::Kind::Null && (scalar.style() != ScalarStyle::Plain || scalar.tag() != nullptr)) {
      resolved = Resolved::string();
    }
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

  // An element's value for sequence_of and mapping_of: the node an alias names (one level, no walk below).
  const Node& named_or_self(const Node& node) const {
    if (!node.is_alias()) return node;
    const auto it = named_.find(&node);
    return it == named_.end() ? node : *it->second;
  }

  RuleSet rules_;
  const SchemaHandle& schema_;
  LinePositions lines_;
  std::unordered_map<const Node*, const Node*> named_;  // alias -> the node it names
  std::size_t visits_ = 0;
  std::size_t visit_budget_ = 0;
  bool over_budget_ = false;
  std::string path_;  // the path of the node being visited, grown and cut back as the walk goes
  std::vector<std::size_t> starts_;  // where each segment of path_ starts
  std::vector<Violation> found_;
};

}  // namespace

std::vector<Violation> check_document(const Node& root, std::span<const ValidateRule> rules,
                                      const SchemaHandle& schema, std::string_view source) {
  if (rules.empty()) return {};
  return Checker(rules, schema, source).run(root);
}

std::vector<Violation> check_documents(std::span<const Node> roots, std::span<const ValidateRule> rules,
                                       const SchemaHandle& schema, std::string_view source) {
  if (roots.size() == 1) return check_document(roots.front(), rules, schema, source);
  std::vector<Violation> found;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    for (Violation& v : check_document(roots[i], rules, schema, source)) {
      v.document = i + 1;
      found.push_back(std::move(v));
    }
  }
  return found;
}

std::variant<std::vector<Violation>, LoadError> load_and_check(std::string_view text,
                                                               const load::LoadOptions& options,
                                                               std::span<const ValidateRule> rules,
                                                               const SchemaHandle& schema) {
  if (conforms_quickly(text, options, rules, schema)) return std::vector<Violation>{};
  load::LoadAllResult loaded = load::load_all(text, options);
  if (LoadError* e = std::get_if<LoadError>(&loaded)) return std::move(*e);
  const std::vector<Node>& roots = std::get<std::vector<Node>>(loaded);
  if (roots.empty()) return check_document(Node(), rules, schema, text);  // loads as null
  return check_documents(roots, rules, schema, text);
}

std::string render_violations(std::span<const Violation> violations) {
  std::string out;
  for (const Violation& v : violations) {
    if (&v != violations.data()) out += "; ";
    if (v.document) {
      out += "document ";
      out += std::to_string(*v.document);
      out += ", ";
    }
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
