// Arbitrary bytes as YAML data checked against fixed rule sets: the one-pass check over the event tape may only
// say "conforms" where the tree finds no violation and the load no error, and the combined check must give
// exactly what the tree alone gives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "load/load.hpp"
#include "schema/validation.hpp"

namespace {

using velmo::ValidateRule;
using velmo::ValueType;
using Check = ValidateRule::Check;

void check(bool condition) {
  if (!condition) std::abort();
}

// A function-local static, so the sets are built once, on the first call, and then shared by every
// run; the first set is empty.
const std::vector<std::vector<ValidateRule>>& rule_sets() {
  static const std::vector<std::vector<ValidateRule>> sets = {
      {},
      {{std::nullopt, Check::Type, ValueType::Str, false}},
      {{std::nullopt, Check::RequiredOnly, ValueType::Null, true}},
      {{"$.a", Check::Type, ValueType::Int, true},
       {"$.a[*]", Check::Type, ValueType::Bool, false},
       {"$.*[*].*", Check::Type, ValueType::Str, false},
       {"$.b", Check::SequenceOf, ValueType::Float, false},
       {"$.c", Check::MappingOf, ValueType::Null, false},
       {"$[0]", Check::Type, ValueType::Str, true},
       {"$.a.b[-1]", Check::RequiredOnly, ValueType::Null, true}},
  };
  return sets;
}

// Uses the same "error: " form as the expected string in the loop, so the two results can be
// compared as plain strings.
std::string verdict(const std::variant<std::vector<velmo::Violation>, velmo::LoadError>& result) {
  if (const auto* e = std::get_if<velmo::LoadError>(&result)) return "error: " + e->text;
  return velmo::render_violations(std::get<std::vector<velmo::Violation>>(result));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  velmo::load::LoadOptions options;
  options.resolve_merges = true;
  const velmo::SchemaHandle schema = velmo::SchemaHandle::core();
  for (const std::vector<ValidateRule>& rules : rule_sets()) {
    // The text is loaded again for each rule set, so each set is compared against its own load.
    velmo::load::LoadAllResult loaded = velmo::load::load_all(text, options);
    std::string expected;
    if (const auto* e = std::get_if<velmo::LoadError>(&loaded)) {
      expected = "error: " + e->text;
    } else if (const auto& roots = std::get<std::vector<velmo::Node>>(loaded); roots.empty()) {
      // An input with no documents is checked as one default Node, so even empty text gets a
      // verdict from the rules.
      expected = velmo::render_violations(velmo::check_document(velmo::Node(), rules, schema, text));
    } else {
      expected = velmo::render_violations(velmo::check_documents(roots, rules, schema, text));
    }
    // The check runs one way only: "conforms" requires an empty expected result, but a quick "does
    // not conform" is allowed even when the tree finds no violation.
    if (velmo::conforms_quickly(text, options, rules, schema)) check(expected.empty());
    // The combined check must render exactly what the tree check renders, whether that is
    // violations or the load error.
    check(verdict(velmo::load_and_check(text, options, rules, schema)) == expected);
  }
  return 0;
}
