// The diagnostic rendering of nodes: record syntax such as `Alias { name: "x" }`, used as the text of
// non-scalar keys in messages and as dictionary keys for them.
#include <cstdio>
#include <vector>

#include "tree/node.hpp"

namespace velmo {

void append_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    unsigned code = 0;
    if (byte < 0x20 || byte == 0x7f) {
      code = byte;
    } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      code = static_cast<unsigned char>(text[i + 1]);  // a C1 control, U+0080 to U+009F
      ++i;
    } else {
      out += static_cast<char>(byte);
      continue;
    }
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u{%x}", code);
    out += escape;
  }
  out += '"';
}

namespace {

void append_quoted(std::string& out, std::string_view text) { append_debug_quoted(out, text); }

const char* style_name(ScalarStyle style) {
  switch (style) {
    case ScalarStyle::Plain: return "Plain";
    case ScalarStyle::SingleQuoted: return "SingleQuoted";
    case ScalarStyle::DoubleQuoted: return "DoubleQuoted";
    case ScalarStyle::Literal: return "Literal";
    case ScalarStyle::Folded: return "Folded";
  }
  // Reached only for a value outside the enum.
  return "Plain";
}

const char* chomping_name(Chomping chomping) {
  switch (chomping) {
    case Chomping::Strip: return "Strip";
    case Chomping::Clip: return "Clip";
    case Chomping::Keep: return "Keep";
  }
  return "Clip";
}

// Every field is always written, in the same order, with "None" when it is absent. This keeps the
// text stable when it is used as a key.
void append_meta(std::string& out, const NodeMeta& meta) {
  out += "NodeMeta { comment: ";
  if (const Comment* comment = meta.comment()) {
    out += "Some(Comment { text: ";
    append_quoted(out, comment->text);
    out += ", standalone: ";
    out += comment->standalone ? "true" : "false";
    out += " })";
  } else {
    out += "None";
  }
  out += ", anchor: ";
  if (const std::string* anchor = meta.anchor()) {
    out += "Some(";
    append_quoted(out, *anchor);
    out += ')';
  } else {
    out += "None";
  }
  out += ", tag: ";
  if (const Tag* tag = meta.tag()) {
    out += "Some(Tag { handle: ";
    append_quoted(out, tag->handle);
    out += ", suffix: ";
    append_quoted(out, tag->suffix);
    out += " })";
  } else {
    out += "None";
  }
  out += ", source_range: ";
  if (const auto range = meta.source_range()) {
    out += "Some(";
    out += std::to_string(range->start);
    out += "..";
    out += std::to_string(range->end);
    out += ')';
  } else {
    out += "None";
  }
  out += " }";
}

}  // namespace

namespace {

// A scalar, null or alias, whole.
void append_leaf(std::string& out, const Node& node) {
  switch (node.kind()) {
    case NodeKind::Scalar:
      out += "Scalar { value: ";
      append_quoted(out, node.value());
      out += ", style: ";
      out += style_name(node.style());
      out += ", chomping: ";
      out += chomping_name(node.chomping());
      out += ", meta: ";
      append_meta(out, *node.meta());
      out += " }";
      return;
    case NodeKind::Null:
      out += "Null { meta: ";
      append_meta(out, *node.meta());
      out += " }";
      return;
    // An alias shows only its name, with no meta.
    case NodeKind::Alias:
      out += "Alias { name: ";
      append_quoted(out, node.alias_name());
      out += " }";
      return;
    // Collections are rendered by `append_debug`, so nothing is written for them here.
    case NodeKind::Mapping:
    case NodeKind::Sequence:
      return;
  }
}

void open_collection(std::string& out, const Node& node) {
  out += node.is_mapping() ? "Mapping { pairs: {" : "Sequence { items: [";
}

void close_collection(std::string& out, const Node& node) {
  out += node.is_mapping() ? "}, flow_style: " : "], flow_style: ";
  out += node.flow_style() ? "true" : "false";
  out += ", meta: ";
  append_meta(out, *node.meta());
  out += " }";
}

}  // namespace

// Each frame's `next` counts child slots. A mapping's slots alternate key and value, so an odd
// slot is preceded by ": " and an even slot above zero by ", ". For example, {a: 1, b: 2} renders
// slots a, ": " 1, ", " b, ": " 2.
void append_debug(std::string& out, const Node& node) {
  if (!node.is_collection()) {
    append_leaf(out, node);
    return;
  }
  // An explicit stack of open collections, so a tree of any depth renders without deep native recursion.
  struct Frame {
    const Node* node;
    std::size_t next;  // the next child: items in order, or key, value, key, value... of the entries
  };
  std::vector<Frame> stack{{&node, 0}};
  open_collection(out, node);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Node& parent = *frame.node;
    const bool mapping = parent.is_mapping();
    // An empty collection closes on its first visit, rendering as "Mapping { pairs: {}, ..." or
    // "Sequence { items: [], ...".
    if (frame.next == parent.child_slots()) {
      close_collection(out, parent);
      stack.pop_back();
      continue;
    }
    const std::size_t i = frame.next++;
    if (i > 0) out += mapping && i % 2 == 1 ? ": " : ", ";
    const Node& child = parent.child_slot(i);
    if (child.is_collection()) {
      open_collection(out, child);
      stack.push_back({&child, 0});  // `frame` is not used past this point: the stack may have moved
    } else {
      append_leaf(out, child);
    }
  }
}

// Renders into a fresh string, using the same text that `append_debug` appends.
std::string debug_string(const Node& node) {
  std::string out;
  append_debug(out, node);
  return out;
}

}  // namespace velmo
