// Arbitrary bytes as a rule pattern: the first-byte shortcut of anchored patterns must agree with the engine's
// own answer (the same pattern wrapped in a group, which the shortcut never applies to) on texts cut from the
// input; and the input as a whole schema definition compiles or fails without crashing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "schema/custom_schema.hpp"
#include "schema/schema_language.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view rest = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  auto rule = velmo::SchemaRule::compile(pattern, velmo::ValueType::Int);
  auto reference = velmo::SchemaRule::compile("(?:" + std::string(pattern) + ")", velmo::ValueType::Int);
  if (const auto* compiled = std::get_if<velmo::SchemaRule>(&rule)) {
    if (const auto* whole = std::get_if<velmo::SchemaRule>(&reference)) {
      for (std::size_t start = 0; start <= rest.size(); start += 1 + start / 4) {
        const std::string_view text = rest.substr(start, 16);
        check(compiled->matches(text) == whole->matches(text));
      }
    }
  }

  auto schema = velmo::compile_schema(input);
  if (const auto* compiled = std::get_if<std::shared_ptr<const velmo::CustomSchema>>(&schema)) {
    (void)(*compiled)->resolve(rest);
  } else {
    check(!velmo::load_error_text(std::get<velmo::LoadError>(schema)).empty());
  }
  return 0;
}
