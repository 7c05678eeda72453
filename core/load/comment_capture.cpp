/*
 * Helpers for placing loaded comments: attaching one to a node, recognising continuation lines of
 * an inline comment, and measuring character columns and trimmed text.
 */
#include "load/comment_capture.hpp"

#include <algorithm>

#include "text/unicode.hpp"

namespace velmo::load {

NodeMeta* attach_if_absent(Node& node, Comment comment) {
  NodeMeta* meta = node.meta();
  // With no metadata, or with a comment already attached, the new comment is dropped, so a node
  // keeps its first one.
  if (meta == nullptr || meta->comment() != nullptr) return nullptr;
  meta->set_comment(std::move(comment));
  return meta;
}

bool continues_inline_comment(std::string_view text, std::size_t inline_end, std::size_t hash,
                              std::size_t column) noexcept {
  if (hash >= text.size() || inline_end >= hash || text[hash] != '#') return false;
  std::size_t i = inline_end;
  if (text[i] == '\r') ++i;
  if (i < hash && text[i] == '\n') ++i;
  // Without a line break right after the inline comment, the '#' shares its line and cannot
  // continue it.
  if (i == inline_end) return false;
  if (hash - i != column) return false;
  for (; i < hash; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

std::size_t character_column(std::string_view text, std::size_t at) noexcept {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  at = std::min(at, text.size());
  std::size_t start = at;
  while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') --start;
  while (text.substr(start, at - start).starts_with(kBom)) start += kBom.size();
  std::size_t column = 0;
  for (std::size_t i = start; i < at; ++i) {
    // Counts only bytes that are not UTF-8 continuation bytes: in "é#", the '#' is at byte 2 but
    // column 1.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return column;
}

std::string_view comment_text(std::string_view raw) noexcept { return text::trim_white_space(raw); }

}  // namespace velmo::load
