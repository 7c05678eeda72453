#include "editing/carry_over.hpp"

#include <algorithm>

#include "text/unicode.hpp"

namespace velmo::editing {

namespace {

// Text that stays the same string whichever style writes it: no white space and no indicator that would need
// quoting when plain.
bool keeps_old_style(std::string_view text) {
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

// A tag of the new node's own (a custom type's value) says what the text is, so it stays, and so does its style.
void copy_meta(Node& to, const Node& from) {
  NodeMeta& meta = *to.meta();
  meta.set_comment(from.comment() ? std::optional<Comment>(*from.comment()) : std::nullopt);
  meta.set_anchor(from.anchor() ? std::optional<std::string>(*from.anchor()) : std::nullopt);
  if (to.tag() == nullptr) meta.set_tag(from.tag() ? std::optional<Tag>(*from.tag()) : std::nullopt);
}

}  // namespace

Node carry_over(Node fresh, const Node& old) {
  if (fresh.kind() != old.kind() || fresh.is_alias()) return fresh;
  if (fresh.is_collection()) {
    fresh.set_flow_style(fresh.flow_style() || old.flow_style());
  } else if (fresh.is_scalar()) {
    if (fresh.tag() == nullptr && fresh.style() == ScalarStyle::Plain && old.style() != ScalarStyle::Plain &&
        keeps_old_style(fresh.value().view())) {
      fresh.set_style(old.style());
    }
    fresh.set_chomping(old.chomping());
  }
  copy_meta(fresh, old);
  fresh.meta()->set_source_range(std::nullopt);
  return fresh;
}

}  // namespace velmo::editing
