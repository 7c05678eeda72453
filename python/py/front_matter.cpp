// read_markdown and read_markdown_str: the YAML front matter of a Markdown text, loaded, and the body after it.
#include <string>
#include <variant>

#include "args.hpp"
#include "binding/callable.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "py/load_common.hpp"
#include "registries/tag_registry.hpp"
#include "text/front_matter.hpp"

namespace nb = nanobind;

namespace velmo::py {
namespace {

constexpr std::uint64_t kDefaultMaxDepth = 1000;

// (front matter value or None, body). Runs with the interpreter lock held throughout: front matter is small,
// and releasing the lock would cost more than the load.
nb::object split_front_matter(std::string_view content, std::string_view schema_name, std::uint64_t max_depth) {
  // An unknown schema fails even for a text without front matter.
  SchemaHandle schema = schema_from_name(schema_name);
  // A byte order mark (which a UTF-16 file always has) is no part of the text.
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  const std::string_view trimmed = text::skip_leading_white_space(content);
  const auto found = text::find_front_matter(trimmed);
  if (!found || found->yaml.empty()) return nb::make_tuple(nb::none(), nb::str(trimmed.data(), trimmed.size()));

  load::LoadOptions options;
  options.resolve_merges = true;
  options.max_depth = max_depth;
  options.allow_duplicate_keys = false;
  options.single_document = true;
  load::LoadOneResult loaded = load::load_one(found->yaml, options);
  if (auto* e = std::get_if<LoadError>(&loaded)) raise(*e, max_depth);
  Node root = std::get<Node>(std::move(loaded));
  apply_tag_handlers(root, found->yaml);
  // Aliases are expanded, as safe_load expands them.
  nb::object value = value_of(root, schema, found->yaml, options);
  return nb::make_tuple(value, nb::str(found->body.data(), found->body.size()));
}

struct MarkdownArgs {
  std::string_view schema;
  std::uint64_t max_depth;
};

MarkdownArgs markdown_args(Args args) {
  return {str_or(args[1], "schema", "core"), unsigned_or(args[2], "max_depth", kDefaultMaxDepth)};
}

constexpr char kReadMarkdown[] = "read_markdown";
constexpr Params<3> kPathParams{{"path", "schema", "max_depth"}, 1};
nb::object read_markdown(nb::handle, Args args) {
  const std::string_view path = to_read_path(args[0], "path");
  const MarkdownArgs a = markdown_args(args);
  std::string content;
  std::optional<Error> failure;
  {
    nb::gil_scoped_release unlocked;
    failure = read_text_file(path, content);
  }
  if (failure) raise(*failure);
  return split_front_matter(content, a.schema, a.max_depth);
}

constexpr char kReadMarkdownStr[] = "read_markdown_str";
constexpr Params<3> kContentParams{{"content", "schema", "max_depth"}, 1};
nb::object read_markdown_str(nb::handle, Args args) {
  const std::string_view content = to_str(args[0], "content");
  const MarkdownArgs a = markdown_args(args);
  return split_front_matter(content, a.schema, a.max_depth);
}

PyMethodDef g_defs[] = {
    method_def<kReadMarkdown, kPathParams, read_markdown>(
        "read_markdown(path, schema=\"core\", max_depth=1000)\n--\n\n"
        "Read a Markdown file and extract YAML front matter, returning `(frontmatter, body)`."),
    method_def<kReadMarkdownStr, kContentParams, read_markdown_str>(
        "read_markdown_str(content, schema=\"core\", max_depth=1000)\n--\n\n"
        "Extract YAML front matter from a Markdown string, returning `(frontmatter, body)`."),
};

}  // namespace

void bind_front_matter_functions(nb::module_& m) {
  for (PyMethodDef& def : g_defs) add_function(m, def);
}

}  // namespace velmo::py
