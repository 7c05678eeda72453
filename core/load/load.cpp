#include "load/load.hpp"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "events/parser.hpp"
#include "events/plain_block_parser.hpp"
#include "load/parser_lease.hpp"
#include "load/tree_builder.hpp"
#include "load/merge.hpp"
#include "text/unicode.hpp"

namespace velmo::load {

namespace {

bool is_blank(std::string_view text) noexcept {
  std::size_t i = 0;
  while (const std::size_t n = text::white_space_length_at(text, i)) i += n;
  return i == text.size();
}

// Builds the trees of the whole source into a fresh `builder`: through the plain block fast path when the text
// lies within it, else (starting over) through the full parser. The parse failure, if any, as a LoadError.
std::optional<LoadError> build(const SharedText& source, const BuildOptions& build_options,
                               std::optional<TreeBuilder>& builder) {
  const std::string_view text = source.view();
  events::ParserOptions options;
  options.comments = std::memchr(text.data(), '#', text.size()) != nullptr;
  builder.emplace(source, build_options);
  if (events::parse_plain_block(text, *builder, options.comments)) return std::nullopt;
  builder.reset();
  builder.emplace(source, build_options);
  ParserLease parser(text, options);
  events::Event event;
  while ((*parser).next(event)) {
    (*builder)(event);
    // A single-document load ends at the second document's start, as other readers do, whatever follows.
    if (builder->extra_document()) [[unlikely]] return std::nullopt;
  }
  if (const events::ParseError* error = (*parser).error()) {
    LoadError failure = parse_failure(*error);
    if (build_options.collect_documents) failure.document = builder->documents_ended();
    return failure;
  }
  return std::nullopt;
}

// Building errors in their order of precedence (after a parse failure). `stream`: the load gives every document,
// so an error names its document too.
std::optional<LoadError> build_error(const TreeBuilder& builder, std::string_view text, bool stream) {
  std::optional<LoadError> error;
  std::size_t document = builder.documents_ended();
  if (const auto& alias = builder.recursive_alias()) {
    error = recursive_alias(alias->name, text, alias->offset);
    document = alias->document;
  } else if (const auto& start = builder.extra_document()) {
    error = extra_document(text, *start);
  } else if (const auto& duplicate = builder.duplicate()) {
    error = LoadError::duplicate_key(duplicate->key, position_at(text, duplicate->offset),
                                     place_at(text, duplicate->offset));
    document = builder.duplicate_document();
  } else if (builder.depth_exceeded()) {
    error = LoadError::depth_exceeded(place_at(text, builder.depth_offset()));
    document = builder.depth_document();
  }
  if (error && stream) error->document = document;
  return error;
}

// Merging copies nodes, so a short text can ask for an enormous tree, or for much looking at keys already
// there. A document's merges may copy and visit this many nodes plus a multiple of its own size; beyond that
// the load fails rather than exhaust memory or time.
constexpr std::size_t kMergeBaseBudget = std::size_t{1} << 20;
constexpr std::size_t kMergeBudgetPerNode = 8;

std::optional<LoadError> merge(Node& root) {
  const std::size_t budget = kMergeBaseBudget + kMergeBudgetPerNode * count_nodes(root);
  if (resolve_merges(root, budget)) return std::nullopt;
  return LoadError::merge_limit(budget);
}

BuildOptions build_options(const LoadOptions& options, bool collect_documents) {
  return BuildOptions{options.max_depth, options.allow_duplicate_keys, collect_documents,
                      options.single_document && !collect_documents};
}

}  // namespace

std::optional<LoadError> oversized_source(std::string_view text) {
  if (text.size() <= SharedText::kMaxBytes) return std::nullopt;
  // Refused as a whole: no place.
  events::ParseError error{"input exceeds the configured limit of " + std::to_string(SharedText::kMaxBytes) + " bytes",
                           {}};
  return LoadError::parse("YAML parse error: " + error.description());
}

LoadError parse_failure(const events::ParseError& error) {
  return LoadError::parse("YAML parse error: " + error.description(),
                          ErrorPlace{error.mark.line, error.mark.column + 1, error.mark.index});
}

namespace {

// Characters (code points) before byte `offset`, as the parser's marks count them.
std::size_t character_index(std::string_view text, std::size_t offset) noexcept {
  std::size_t index = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++index;
  }
  return index;
}

}  // namespace

// Marks of the plain block fast path carry byte offsets only, so places are worked out from the text.
LoadError extra_document(std::string_view text, std::size_t offset) {
  return LoadError::extra_document(character_index(text, offset), position_at(text, offset));
}

LoadError recursive_alias(std::string_view name, std::string_view text, std::size_t offset) {
  return LoadError::recursive_alias(std::string(name), character_index(text, offset), position_at(text, offset));
}

LoadOneResult load_one(const SharedText& source, const LoadOptions& options) {
  if (is_blank(source.view())) return Node::null();
  std::optional<TreeBuilder> builder;
  if (auto error = build(source, build_options(options, false), builder)) return std::move(*error);
  if (auto error = build_error(*builder, source.view(), false)) return std::move(*error);
  std::optional<Node> root = builder->take_root();
  if (!root) return Node::null();
  if (options.resolve_merges && builder->merge_key_seen()) {
    if (auto error = merge(*root)) return std::move(*error);
  }
  return std::move(*root);
}

LoadAllResult load_all(const SharedText& source, const LoadOptions& options) {
  if (is_blank(source.view())) return std::vector<Node>();
  std::optional<TreeBuilder> builder;
  if (auto error = build(source, build_options(options, true), builder)) return std::move(*error);
  if (auto error = build_error(*builder, source.view(), true)) return std::move(*error);
  std::vector<Node> documents = builder->take_documents();
  if (options.resolve_merges && builder->merge_key_seen()) {
    for (std::size_t i = 0; i < documents.size(); ++i) {
      if (auto error = merge(documents[i])) {
        error->document = i;
        return std::move(*error);
      }
    }
  }
  return documents;
}

LoadOneResult load_one(std::string_view text, const LoadOptions& options) {
  if (auto error = oversized_source(text)) return std::move(*error);
  return load_one(SharedText::copy_of(text), options);
}

LoadAllResult load_all(std::string_view text, const LoadOptions& options) {
  if (auto error = oversized_source(text)) return std::move(*error);
  return load_all(SharedText::copy_of(text), options);
}

}  // namespace velmo::load
