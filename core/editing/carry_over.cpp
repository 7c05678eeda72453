#include "editing/carry_over.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "editing/editor.hpp"
#include "editing/scalar_meaning.hpp"
#include "emit/needs_quotes.hpp"
#include "schema/standard_tag.hpp"
#include "text/unicode.hpp"

namespace velmo::editing {

namespace {

bool is_quoted(ScalarStyle style) { return style == ScalarStyle::SingleQuoted || style == ScalarStyle::DoubleQuoted; }
bool is_block(ScalarStyle style) { return style == ScalarStyle::Literal || style == ScalarStyle::Folded; }

// One word that reads the same in a block scalar as plain: no white space and no indicator.
bool is_one_word(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        case '!': case '#': case '&': case '*': case ',': case ':': case '>':
        case '[': case ']': case '{': case '|': case '}':
          return false;
        default: break;
      }
      ++i;
      continue;
    }
    if (text::white_space_length_at(text, i) != 0) return false;
    i += std::max<std::size_t>(text::decode_utf8_at(text, i).length, 1);
  }
  return true;
}

// A text whose trailing line breaks a block scalar keeps only with "+": the blank lines after its body, which
// the edit does not write, would then count as part of it too.
bool needs_keep_chomping(std::string_view text) {
  return text.ends_with("\n\n") || (!text.empty() && text.find_first_not_of('\n') == std::string_view::npos);
}

// The style a string takes over a scalar written in `old`: the old quotes; a block for a text of several lines
// or of one word; else its own. The serializer falls back to double quotes where the style cannot carry the
// text, which reads back the same.
ScalarStyle string_style(const Node& fresh, ScalarStyle old) {
  const std::string_view text = fresh.value().view();
  if (is_quoted(old)) return old;
  const bool lines = text.find('\n') != std::string_view::npos && !needs_keep_chomping(text);
  if (is_block(old) && (lines || (fresh.style() == ScalarStyle::Plain && is_one_word(text)))) return old;
  return fresh.style();
}

// Whether the old node's tag may go on `fresh` (untagged, with its final style): the value it loads as stays.
bool tag_fits(const Tag& tag, const Node& fresh, const SchemaHandle& schema) {
  const StandardTag standard = classify_tag(tag.handle, tag.suffix);
  if (fresh.is_collection()) return !declared_kind(standard);
  if (standard == StandardTag::Other) {
    // !!binary, !!timestamp and the like say how to read a text that was written for them.
    return tag.handle != "!!" && !tag.handle.starts_with("tag:yaml.org,2002:") &&
           !(tag.handle.empty() && tag.suffix.starts_with("tag:yaml.org,2002:"));
  }
  // "!" makes any scalar a string, yet YAML 1.1 readers such as PyYAML resolve the text under it as if plain:
  // it stays only on a text they read as a string too.
  if (standard == StandardTag::NonSpecific) {
    return reads_as_string(fresh, schema) && !needs_quotes(fresh.value().view());
  }
  const std::optional<Resolved> before = scalar_meaning(fresh, schema);
  Node tagged = Node(fresh);
  tagged.meta()->set_tag(tag);
  const std::optional<Resolved> after = scalar_meaning(tagged, schema);
  return before && after && same_meaning(*before, *after);
}

}  // namespace

Node carry_over(Node fresh, const Node& old, const SchemaHandle& schema) {
  if (fresh.kind() != old.kind() || fresh.is_alias()) return fresh;
  // Inside a flow collection everything is written in flow style: the tree says so too, so that a later edit
  // inside it writes flow text.
  if (fresh.is_collection() && (fresh.flow_style() || old.flow_style())) written_in_flow(fresh);
  const bool own_tag = fresh.tag() != nullptr;
  if (fresh.is_scalar() && !own_tag) {
    // A number, boolean or null stays plain: quoted or in a block it would read as a string.
    if (reads_as_string(fresh, schema)) fresh.set_style(string_style(fresh, old.style()));
    fresh.set_chomping(old.chomping());
  }
  NodeMeta& meta = *fresh.meta();
  meta.set_comment(old.comment() ? std::optional<Comment>(*old.comment()) : std::nullopt);
  meta.set_anchor(old.anchor() ? std::optional<std::string>(*old.anchor()) : std::nullopt);
  if (!own_tag && old.tag() != nullptr && tag_fits(*old.tag(), fresh, schema)) meta.set_tag(*old.tag());
  meta.set_source_range(std::nullopt);
  return fresh;
}

}  // namespace velmo::editing
