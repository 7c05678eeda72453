/*
 * Compiles a custom schema's definition text into a CustomSchema. The text is loaded as one YAML
 * document, with merges resolved, duplicate keys refused and depth capped. Its top-level mapping
 * is then read for extends, rules and validate. AliasTargets is built once from the root, so every
 * key, value and list item read here is seen as the node an alias stands for. Failures become
 * parse LoadErrors whose text starts with the parse prefix. load_error_text turns any LoadError,
 * from this compile or from the load, into the English message shown to callers.
 */
#include "schema/schema_language.hpp"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "i18n/translate.hpp"
#include "load/load.hpp"
#include "schema/resolve_scalar.hpp"
#include "schema/schema_name.hpp"
#include "text/unicode.hpp"

namespace velmo {
namespace {

// Every failure made here starts with this. load_error_text adds it only to texts that lack it, so
// it never appears twice.
constexpr std::string_view parse_prefix = "YAML parse error: ";
// The same number is the load's depth limit and the one quoted in the depth-exceeded message, so
// the two always agree.
constexpr std::uint64_t definition_max_depth = 1000;
constexpr std::string_view valid_types = "'. Valid: null, bool, int, float, str";

LoadError violation(std::string_view message) {
  std::string text(parse_prefix);
  text += message;
  return LoadError::parse(std::move(text));
}

// For example invalid_type("sequence_of", "date") gives "YAML parse error: invalid sequence_of
// type 'date'. Valid: null, bool, int, float, str".
LoadError invalid_type(std::string_view what, std::string_view name) {
  std::string message = "invalid ";
  message += what;
  message += " type '";
  message += name;
  message += valid_types;
  return violation(message);
}

// An absent value: an empty node, or a plain scalar that reads as null ("", "~", "null").
bool is_null_value(const Node& node) {
  if (node.is_null()) return true;
  // Only plain scalars count, so a quoted "null" or "" is text, not absent. The core schema
  // decides which plain texts are null, whatever the schema being defined says.
  return node.is_scalar() && node.style() == ScalarStyle::Plain &&
         resolve_core_scalar(node.value().view()).kind() == Resolved::Kind::Null;
}

// The scalar text of a value that must be one, or the "expected scalar" failure.
std::variant<std::string_view, LoadError> scalar_text(const Node& node) {
  if (!node.is_scalar()) return violation("expected scalar");
  return node.value().view();
}

// What each alias of a definition stands for: the last node before it that bears its anchor. Anchors are
// recorded once their node is complete, so no alias leads into its own ancestor.
class AliasTargets {
public:
  explicit AliasTargets(const Node& root) { walk(root); }

  // The node itself, or for an alias with a known anchor, the node it stands for.
  const Node& operator()(const Node& node) const {
    // When no alias was resolved, the hash lookup is skipped. An alias whose anchor was never seen
    // stands for itself.
    if (!node.is_alias() || targets_.empty()) return node;
    const auto found = targets_.find(&node);
    return found == targets_.end() ? node : *found->second;
  }

private:
  // Definitions nest at most as deep as their load allows (1000).
  void walk(const Node& node) {
    if (node.is_alias()) {
      const auto anchor = anchors_.find(node.alias_name());
      // An alias naming an anchor not yet recorded gets no entry, so it is left as the alias node.
      if (anchor != anchors_.end()) targets_.emplace(&node, anchor->second);
      return;
    }
    if (node.is_sequence()) {
      for (const Node& item : node.items()) walk(item);
    } else if (node.is_mapping()) {
      for (const PairEntry& entry : node.pairs()) {
        walk(entry.key());
        walk(entry.value());
      }
    }
    // Recording after the children means an alias inside the node cannot reach it. A later node
    // with the same anchor replaces it for the aliases that follow.
    if (const std::string* anchor = node.anchor()) anchors_[*anchor] = &node;
  }

  // Keys view the anchor strings held by the nodes, so this map must not outlive the loaded root.
  std::unordered_map<std::string_view, const Node*> anchors_;
  std::unordered_map<const Node*, const Node*> targets_;
};

// Visits a mapping's entries in order, aliases standing for their nodes: null keys are skipped and keys that
// are not scalars fail.
template <typename Visit>
std::optional<LoadError> for_each_entry(const Node& mapping, const AliasTargets& deref, Visit&& visit) {
  for (const PairEntry& entry : mapping.pairs()) {
    const Node& key = deref(entry.key());
    // The key is dereferenced first, so an alias to a scalar works as a key. A key such as "~"
    // adds nothing.
    if (is_null_value(key)) continue;
    if (!key.is_scalar()) return violation("expected scalar");
    // The first error from visit stops the walk and is returned unchanged.
    if (auto error = visit(key.value().view(), deref(entry.value()))) return error;
  }
  return std::nullopt;
}

// A type name: a scalar naming a ValueType, or the text that the failure quotes ("" for a null value). The
// word "null" names the null type here rather than an absent value.
std::variant<ValueType, std::string_view, LoadError> type_named_by(const Node& value) {
  if (value.is_scalar()) {
    // Tried before the null test so that plain "null" names the null type instead of counting as
    // absent.
    if (const auto type = value_type_named(value.value().view())) return *type;
  }
  // An absent value gives an empty name, so the caller reports type ''.
  if (is_null_value(value)) return std::string_view();
  auto text = scalar_text(value);
  if (auto* failed = std::get_if<LoadError>(&text)) return std::move(*failed);
  return std::get<std::string_view>(text);
}

std::variant<SchemaRule, LoadError> compile_rule(const Node& item, const AliasTargets& deref) {
  if (!item.is_mapping()) return violation("each rule must be a mapping with 'pattern' and 'type'");
  std::optional<std::string_view> pattern;
  std::optional<ValueType> type;
  auto error = for_each_entry(item, deref, [&](std::string_view key, const Node& value) -> std::optional<LoadError> {
    if (key == "pattern") {
      // A null pattern leaves the rule with none, so it then fails as missing 'pattern'.
      if (is_null_value(value)) {
        pattern.reset();
        return std::nullopt;
      }
      auto text = scalar_text(value);
      if (auto* failed = std::get_if<LoadError>(&text)) return std::move(*failed);
      pattern = std::get<std::string_view>(text);
    } else if (key == "type") {
      auto named = type_named_by(value);
      if (auto* failed = std::get_if<LoadError>(&named)) return std::move(*failed);
      // A scalar naming no type, or a null, is reported as an invalid schema type rather than a
      // missing one.
      if (auto* name = std::get_if<std::string_view>(&named)) return invalid_type("schema", *name);
      type = std::get<ValueType>(named);
    }
    // Keys other than pattern and type are ignored.
    return std::nullopt;
  });
  if (error) return std::move(*error);
  // Pattern is checked first, so a rule lacking both reports the missing pattern.
  if (!pattern) return violation("rule missing 'pattern'");
  if (!type) return violation("rule missing 'type'");
  // The pattern's own compile message is wrapped with the pattern text, giving "invalid schema
  // pattern 'x': " followed by that message.
  auto compiled = SchemaRule::compile(*pattern, *type);
  if (auto* message = std::get_if<std::string>(&compiled)) {
    std::string text = "invalid schema pattern '";
    text += *pattern;
    text += "': ";
    text += *message;
    return violation(text);
  }
  return std::move(std::get<SchemaRule>(compiled));
}

std::variant<ValidateRule, LoadError> compile_validate_item(const Node& item, const AliasTargets& deref) {
  if (!item.is_mapping()) return violation("each validate rule must be a mapping");
  ValidateRule rule;
  bool checked = false;
  auto error = for_each_entry(item, deref, [&](std::string_view key, const Node& value) -> std::optional<LoadError> {
    if (key == "path") {
      if (is_null_value(value)) {
        rule.path.reset();
        return std::nullopt;
      }
      auto text = scalar_text(value);
      if (auto* failed = std::get_if<LoadError>(&text)) return std::move(*failed);
      // Copied, because the view points into the loaded document, which is local to
      // compile_schema.
      rule.path = std::string(std::get<std::string_view>(text));
      return std::nullopt;
    }
    if (key == "type" || key == "sequence_of" || key == "mapping_of") {
      auto named = type_named_by(value);
      if (auto* failed = std::get_if<LoadError>(&named)) return std::move(*failed);
      if (auto* name = std::get_if<std::string_view>(&named)) {
        // For "type" the message says validate; the other two keys name themselves, as in "invalid
        // mapping_of type 'x'".
        return invalid_type(key == "type" ? "validate" : key, *name);
      }
      rule.type = std::get<ValueType>(named);
      // One rule keeps one check, so a later type, sequence_of or mapping_of entry replaces an
      // earlier one.
      rule.check = key == "type"          ? ValidateRule::Check::Type
                   : key == "sequence_of" ? ValidateRule::Check::SequenceOf
                                          : ValidateRule::Check::MappingOf;
      checked = true;
      return std::nullopt;
    }
    if (key == "required") {
      // Present means required; a scalar other than the words for true turns it off again.
      rule.required = true;
      if (value.is_scalar() && !is_null_value(value)) {
        const std::string_view text = value.value().view();
        // Only these three spellings keep it on; "yes", "false" or "1" turn it off. A null value
        // or a non-scalar leaves it on.
        rule.required = text == "true" || text == "True" || text == "TRUE";
      }
    }
    return std::nullopt;
  });
  if (error) return std::move(*error);
  // A rule with no type key is valid only when required, and it then becomes a presence-only
  // check.
  if (!checked) {
    if (!rule.required) return violation("validate rule missing one of: type, sequence_of, mapping_of, required");
    rule.check = ValidateRule::Check::RequiredOnly;
  }
  return rule;
}

}  // namespace

std::variant<std::shared_ptr<const CustomSchema>, LoadError> compile_schema(
    std::string_view text, std::optional<std::string_view> registered_as) {
  // Empty or white-space-only text is refused with the same message as a root that is not a
  // mapping.
  if (text::trim_white_space(text).empty()) return violation("schema must be a mapping");
  load::LoadOptions options;
  options.resolve_merges = true;
  options.max_depth = definition_max_depth;
  // Duplicate keys are not allowed in a definition; load_error_text has the DuplicateKey message
  // for them.
  options.allow_duplicate_keys = false;
  auto loaded = load::load_one(text, options);
  if (auto* failed = std::get_if<LoadError>(&loaded)) return std::move(*failed);
  const Node& root = std::get<Node>(loaded);
  if (!root.is_mapping()) return violation("schema must be a mapping");
  // Built once over the whole document and shared by every rule read below.
  const AliasTargets deref(root);

  // Stays empty when there is no extends key; a null extends picks core explicitly.
  std::optional<SchemaHandle> base;
  std::vector<SchemaRule> rules;
  std::vector<ValidateRule> validate;
  auto error = for_each_entry(root, deref, [&](std::string_view key, const Node& value) -> std::optional<LoadError> {
    if (key == "extends") {
      if (is_null_value(value)) {
        base = SchemaHandle::core();
        return std::nullopt;
      }
      auto name = scalar_text(value);
      if (auto* failed = std::get_if<LoadError>(&name)) return std::move(*failed);
      const std::string_view base_name = std::get<std::string_view>(name);
      // Checked only when a registration name is given. selects_entry decides whether base_name
      // picks that same entry.
      if (registered_as && selects_entry(base_name, *registered_as)) {
        return violation("schema '" + std::string(*registered_as) +
                         "' cannot extend itself; register the extended version under another name");
      }
      base = find_schema(base_name);
    } else if (key == "rules") {
      if (!value.is_sequence()) return violation("'rules' must be a sequence");
      for (const Node& item : value.items()) {
        // Each item is dereferenced, so a rule may be an alias to a mapping anchored elsewhere.
        auto rule = compile_rule(deref(item), deref);
        if (auto* failed = std::get_if<LoadError>(&rule)) return std::move(*failed);
        // Rules keep the order they have in the definition.
        rules.push_back(std::move(std::get<SchemaRule>(rule)));
      }
    } else if (key == "validate") {
      if (!value.is_sequence()) return violation("'validate' must be a sequence");
      for (const Node& item : value.items()) {
        auto rule = compile_validate_item(deref(item), deref);
        if (auto* failed = std::get_if<LoadError>(&rule)) return std::move(*failed);
        validate.push_back(std::move(std::get<ValidateRule>(rule)));
      }
    }
    return std::nullopt;
  });
  if (error) return std::move(*error);
  // base is passed on as it is; nothing here picks a default when extends is absent.
  return std::make_shared<const CustomSchema>(std::move(base), std::move(rules), std::move(validate));
}

std::string load_error_text(const LoadError& error) {
  switch (error.kind) {
  case LoadError::Kind::DuplicateKey:
    return "duplicate key: " + error.text;
  case LoadError::Kind::DepthExceeded:
    // Reports the fixed limit rather than the load's own text.
    return "max depth exceeded (max=" + std::to_string(definition_max_depth) + ")";
  case LoadError::Kind::MergeLimit:
    // error.text carries the node limit, inserted as text.
    return std::string(parse_prefix) + "merge keys would copy or visit more than " + error.text + " nodes";
  case LoadError::Kind::ExtraDocument:
  // These two go through the message catalog, with the definition depth as the limit.
  case LoadError::Kind::RecursiveAlias: {
    // The catalog's English text, as the other texts here are English.
    const Error e = to_error(error, definition_max_depth);
    std::vector<i18n::MessageArg> args;
    for (const Error::Arg& arg : e.args()) args.push_back({arg.name, arg.value});
    return i18n::translate_in("en", e.key(), args);
  }
  case LoadError::Kind::Parse:
    break;
  }
  // Failures made by violation already carry the prefix; other parse texts get it added, so "bad
  // indent" becomes "YAML parse error: bad indent".
  if (error.text.starts_with(parse_prefix)) return error.text;
  return std::string(parse_prefix) + error.text;
}

}  // namespace velmo
