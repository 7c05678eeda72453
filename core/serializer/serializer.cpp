#include "serializer/serializer.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "serializer/scalar_writers.hpp"

namespace velmo {

namespace {

// Implicit keys may span at most 1024 characters; longer keys are written in the explicit "? " form.
constexpr std::size_t kMaxImplicitKeyBytes = 1000;

// Where the line being written stands in the block structure, for the body of a literal or folded scalar:
// `line_indent` is the column of the construct that starts the line (the key, the dash, or the scalar itself)
// and `parent_indent` the indentation of the innermost enclosing block collection.
struct BlockContext {
  std::size_t line_indent = 0;
  std::size_t parent_indent = 0;
};

bool has_standalone_comment(const Node& node) {
  const Comment* comment = node.comment();
  return comment != nullptr && comment->standalone;
}

const Comment* trailing_comment(const Node& node) {
  const Comment* comment = node.comment();
  return comment != nullptr && !comment->standalone ? comment : nullptr;
}

// Where the first line of a comment text ends and the next begins (npos, npos for a text of one line). Every
// break a reader may see counts: line feed, CR LF, a lone carriage return, and the next-line, line and paragraph
// separators that YAML 1.1 readers break lines at.
std::pair<std::size_t, std::size_t> comment_line_break(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') return {i, i + 1};
    if (c == '\r') return {i, i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1};
    if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\x85') return {i, i + 2};
    if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      return {i, i + 3};
    }
  }
  return {std::string_view::npos, std::string_view::npos};
}

bool is_block_collection(const Node& node) { return node.is_collection() && !node.flow_style(); }

bool is_block_style(ScalarStyle style) { return style == ScalarStyle::Literal || style == ScalarStyle::Folded; }

// A literal or folded body can carry only printable characters and line feeds; a byte order mark inside a
// document is an error for readers.
bool block_scalar_can_hold(std::string_view text) {
  return holds_only_printable(text, true) && text.find("\xEF\xBB\xBF") == std::string_view::npos;
}

// The lines of a block scalar's text, split at line feeds, a final line feed ending the last line (so "" has
// no lines and "a\n" one). Walked in place, without building a list.
class BlockLines {
 public:
  explicit BlockLines(std::string_view text) : rest_(text) {
    if (!rest_.empty() && rest_.back() == '\n') rest_.remove_suffix(1);
    done_ = text.empty();
  }
  bool next(std::string_view& line) {
    if (done_) return false;
    const std::size_t end = rest_.find('\n');
    if (end == std::string_view::npos) {
      line = rest_;
      done_ = true;
    } else {
      line = rest_.substr(0, end);
      rest_.remove_prefix(end + 1);
    }
    return true;
  }

 private:
  std::string_view rest_;
  bool done_;
};

// The chomping that makes the body read back as exactly `text`: the stored one where it does, else the one
// the trailing line feeds call for.
Chomping chomping_for(std::string_view text, Chomping stored) {
  if (text.empty()) return stored;
  if (text.back() != '\n') return Chomping::Strip;
  const bool only_breaks = text.find_first_not_of('\n') == std::string_view::npos;
  if (only_breaks || (text.size() >= 2 && text[text.size() - 2] == '\n')) return Chomping::Keep;
  return stored == Chomping::Strip ? Chomping::Clip : stored;
}

// Characters a tag may hold as they are; anything else is written %-escaped (the reader decodes it). `shorthand`
// excludes what ends a shorthand tag's suffix: '!' and the flow indicators.
bool is_tag_char(unsigned char c, bool shorthand) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '-': case '#': case ';': case '/': case '?': case ':': case '@': case '&': case '=': case '+': case '$':
    case '_': case '.': case '~': case '*': case '\'': case '(': case ')':
      return true;
    case '!': case ',': case '[': case ']':
      return !shorthand;
    default:
      return false;
  }
}

// A shorthand's suffix is %-decoded by the reader, so '%' is escaped there too; a verbatim tag is taken as it
// stands, so its '%' stays.
void append_tag_chars(std::string& out, std::string_view text, bool shorthand) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_tag_char(c, shorthand) || (!shorthand && c == '%')) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

constexpr std::string_view kStandardPrefix = "tag:yaml.org,2002:";

const TagDirective* declared(const TagDirectives* directives, std::string_view handle) {
  if (directives == nullptr) return nullptr;
  for (const TagDirective& d : *directives) {
    if (d.handle == handle) return &d;
  }
  return nullptr;
}

// Whether "!<text>" reads back: a verbatim tag is a local tag ("!" and a name) or a URI, which starts with its
// scheme (a letter, then letters, digits, '+', '-' or '.', then ':').
bool verbatim_reads_back(std::string_view text) {
  if (text.empty()) return false;
  if (text.front() == '!') return text.size() > 1;
  if (!std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  for (const char ch : text.substr(1)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ':') return true;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// A tag in a form the reader resolves to the same tag under `directives` (the %TAG directives the text keeps
// above it, or none): "!!" and local ("!...") tags as shorthands where no directive takes their handle for
// another prefix (a '!' after the first escaped), a tag whose prefix a directive declares as a shorthand with
// that directive's handle, anything else in the verbatim "!<...>" form. False when no form reads back (a prefix
// from a directive that is gone, which is neither a local tag nor a URI).
bool append_tag(std::string& out, const Tag& tag, const TagDirectives* directives) {
  const std::string_view handle = tag.handle;
  const TagDirective* secondary = declared(directives, "!!");
  const TagDirective* primary = declared(directives, "!");
  if (handle == "!!" && (secondary == nullptr || secondary->prefix == kStandardPrefix)) {
    out += "!!";
    append_tag_chars(out, tag.suffix, true);
  } else if (handle.empty()) {
    if (tag.suffix == "!") {
      out += '!';
    } else {
      out += "!<";
      append_tag_chars(out, tag.suffix, false);
      out += '>';
    }
  } else if (handle == "!" && tag.suffix.empty()) {
    out += '!';  // the non-specific tag, which no directive changes
  } else if (handle != "!!" && handle.front() == '!' && (primary == nullptr || primary->prefix == "!")) {
    out += '!';
    append_tag_chars(out, handle.substr(1), true);
    append_tag_chars(out, tag.suffix, true);
  } else {
    const std::string_view prefix = handle == "!!" ? kStandardPrefix : handle;
    if (directives != nullptr && !tag.suffix.empty()) {
      for (const TagDirective& d : *directives) {
        if (d.prefix != prefix) continue;
        out += d.handle;
        append_tag_chars(out, tag.suffix, true);
        return true;
      }
    }
    std::string full(prefix);
    full += tag.suffix;
    if (!verbatim_reads_back(full)) return false;
    out += "!<";
    append_tag_chars(out, full, false);
    out += '>';
  }
  return true;
}

bool is_bare_empty_plain(const Node& node) {
  return node.is_scalar() && node.style() == ScalarStyle::Plain && node.value().empty() &&
         !node.meta()->has_properties();
}

std::string_view sort_text(const Node& key) { return key.is_scalar() ? key.value().view() : std::string_view(); }

// Where anchors go when the order of a document's nodes is not the order they were read in.
//
// Read from text, every anchored node comes before the aliases to it. Sorting keys can move an alias ahead of
// its anchor, and so can a duplicate key whose later value replaced the first in place; such text does not
// read back. So whichever of an anchored node and its aliases comes first in output order is written as the
// full anchored node, anchor included, and the others as aliases to it. An alias names the latest node
// anchored before it, or the first one after it when there is none before; a name anchored twice is bound
// anew wherever output order needs the other node.
class AnchorPlacement {
 public:
  explicit AnchorPlacement(const Node& root) {
    std::unordered_map<std::string_view, const Node*> latest;
    std::unordered_map<std::string_view, std::vector<const Node*>> unbound;  // aliases ahead of any anchor
    std::vector<const Node*> stack{&root};
    while (!stack.empty()) {
      const Node* node = stack.back();
      stack.pop_back();
      if (node->is_alias()) {
        const auto found = latest.find(node->alias_name());
        if (found != latest.end()) {
          targets_.emplace(node, found->second);
        } else {
          unbound[node->alias_name()].push_back(node);
        }
        continue;
      }
      if (const std::string* anchor = node->anchor()) {
        latest[*anchor] = node;
        if (const auto waiting = unbound.find(*anchor); waiting != unbound.end()) {
          for (const Node* alias : waiting->second) targets_.emplace(alias, node);
          unbound.erase(waiting);
        }
      }
      if (node->is_sequence()) {
        const NodeList& items = node->items();
        for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(&*it);
      } else if (node->is_mapping()) {
        const Pairs& pairs = node->pairs();
        for (std::size_t i = pairs.size(); i-- > 0;) {
          stack.push_back(&pairs[i].value());
          stack.push_back(&pairs[i].key());
        }
      }
    }
    active_ = !targets_.empty();
  }

  // False when nothing needs moving: every node is written as stored.
  bool active() const noexcept { return active_; }

  // What to write at the place of `node`, next in output order: the node itself, the anchored node an alias
  // names (not written yet), or an alias to an anchored node already written.
  // An anchored mapping key is always written in full (a second time if an alias took it earlier): as an
  // alias it would load as an alias key, which is not the same key.
  const Node& place(const Node& node, bool key = false) {
    const Node* target = target_of(node);
    if (target == nullptr) return node;
    const std::string& name = *target->anchor();
    const Node*& bound = bindings_[name];
    if (bound != target) {
      bound = target;
      return *target;
    }
    if (node.is_alias() || key) return node;
    return aliases_.emplace_back(Node::alias(name));
  }

  // What place() would return now, without taking the place (for layout decisions made ahead of writing).
  const Node& peek(const Node& node) const {
    const Node* target = target_of(node);
    if (target == nullptr || &node == target) return node;
    const auto bound = bindings_.find(*target->anchor());
    if (bound == bindings_.end() || bound->second != target) return *target;
    return node;
  }

 private:
  const Node* target_of(const Node& node) const {
    if (!active_) return nullptr;
    if (!node.is_alias()) return node.anchor() != nullptr ? &node : nullptr;
    const auto found = targets_.find(&node);
    return found == targets_.end() ? nullptr : found->second;
  }

  bool active_ = false;
  std::unordered_map<const Node*, const Node*> targets_;  // alias -> the anchored node it names
  std::unordered_map<std::string, const Node*> bindings_;  // what each name stands for at this point of output
  std::deque<Node> aliases_;  // stable addresses for the aliases written in place of anchored nodes
};

class TreeWriter {
 public:
  TreeWriter(std::string& out, const SerializeOptions& options) : out_(out), options_(options) {}

  const std::optional<SerializeError>& error() const { return error_; }

  bool emit_document(const Node& root) {
    if (options_.explicit_start) out_ += "---\n";
    const std::size_t indent = options_.indent_offset;
    if (options_.sort_keys) place_anchors(root);
    const std::size_t start = out_.size();
    if (!emit_node(place(root), indent, false, 0, {indent, 0})) return false;
    if (alias_ahead_of_anchor_ && !anchors_) {
      // Written in stored order, an alias came before its anchor: written again with the anchors placed.
      out_.resize(start);
      place_anchors(root);
      if (!emit_node(place(root), indent, false, 0, {indent, 0})) return false;
    }
    if (options_.explicit_end) out_ += "...\n";
    return true;
  }

  // A node in block context. With `after_key` the key is already on the current line.
  bool emit_node(const Node& node, std::size_t indent, bool after_key, std::size_t depth, BlockContext context) {
    if (!check_depth(depth)) return false;
    if (node.is_alias()) {
      write_indent(indent);
      write_alias(node);
      out_ += '\n';
      return true;
    }
    const Comment* comment = node.comment();
    const bool empty_collection = node.is_collection() && node.size() == 0;
    if (comment != nullptr && comment->standalone && !empty_collection) write_comment_lines(indent, comment->text);

    if (node.is_scalar() || node.is_null()) {
      write_indent(indent);
      write_properties(node);
      if (node.is_null()) {
        out_ += "null";
        write_trailing_comment(node);
        end_node_line();
        return true;
      }
      if (options_.block_scalars && is_block_style(node.style()) && block_scalar_can_hold(node.value()) &&
          !body_without_text(node) && !trailing_comment_spans_lines(node) &&
          (&node != options_.last_before_empty_lines || chomping_written(node) != Chomping::Keep)) {
        write_block_scalar(node, context);  // the trailing comment goes on the header line
      } else {
        write_scalar(node, options_.width, PlainContext::Block);
        write_trailing_comment(node);
      }
      end_node_line();
      return true;
    }

    if (node.flow_style()) {
      write_indent(indent);
      write_properties(node);
      const std::size_t entries = context.line_indent + std::max<std::size_t>(options_.indent_mapping, 1);
      // Lines of a flow collection inside a block collection stand deeper than that collection.
      flow_floor_ = depth == 0 ? 0 : context.line_indent + 1;
      if (const auto lines = flow_lines_for(node, entries, entries)) {
        if (!emit_flow_lines(node, depth, *lines)) return false;
      } else if (!emit_flow_body(node, depth, options_.width)) {
        return false;
      }
      if (comment != nullptr && (!comment->standalone || empty_collection)) {
        write_comment_suffix(comment->text);
      }
      end_node_line();
      return true;
    }

    if (!after_key && node.meta()->has_properties()) {
      write_indent(indent);
      write_properties(node);
      out_.back() = '\n';  // over the space after them: a line does not end in a space
    }
    if (empty_collection) {
      write_indent(indent);
      out_ += node.is_sequence() ? "[]" : "{}";
      if (comment != nullptr) write_comment_suffix(comment->text);
      end_node_line();
      return true;
    }
    if (node.is_sequence()) {
      for (const Node& item : node.items()) {
        if (!emit_sequence_item(item, indent, depth)) return false;
      }
    } else if (options_.sort_keys) {
      std::vector<const PairEntry*> sorted;
      sorted.reserve(node.pairs().size());
      for (const PairEntry& entry : node.pairs()) sorted.push_back(&entry);
      std::stable_sort(sorted.begin(), sorted.end(), [](const PairEntry* a, const PairEntry* b) {
        return sort_text(a->key()) < sort_text(b->key());
      });
      for (const PairEntry* entry : sorted) {
        if (!emit_block_entry(entry->key(), entry->value(), indent, depth)) return false;
      }
    } else {
      for (const PairEntry& entry : node.pairs()) {
        if (!emit_block_entry(entry.key(), entry.value(), indent, depth)) return false;
      }
    }
    if (comment != nullptr && !comment->standalone) write_comment_lines(indent, comment->text);
    return true;
  }

  // One entry of a block mapping at `indent`; `depth` is the mapping's.
  bool emit_block_entry(const Node& stored_key, const Node& stored_value, std::size_t indent, std::size_t depth) {
    const Node& key = place_key(stored_key);
    if ((key.is_scalar() || key.is_null()) && trailing_comment(key) != nullptr) {
      // (A plain or quoted key places nothing inside it: the value may be placed before the key is written.)
      const Node& value = place(stored_value);
      if (const Comment* comment = key_comment_after_colon(key, value)) {
        // A block collection starts on the next line: the key's comment stays after the colon, where it was read.
        write_indent(indent);
        write_key(key);
        out_ += ':';
        return emit_value_on_next_line(value, indent, depth, comment);
      }
      if (const Comment* comment = key_comment_after_value(key, value)) {
        // The key's comment ends the line after a value written there (`key: value  # note`), instead of making
        // the key an explicit one: it stood after the colon of an entry whose value was empty or on later lines.
        Node commented = value;
        commented.meta()->set_comment(*comment);
        write_indent(indent);
        write_key(key);
        out_ += ": ";
        if (is_block_collection(commented)) write_properties(commented);
        return emit_node(commented, 0, true, depth + 1, {indent, indent});
      }
      write_indent(indent);  // explicit, for the comment (see needs_explicit_key)
      out_ += '?';
      if (!emit_indicated_content(key, indent, depth)) return false;
      write_indent(indent);
      out_ += ':';
      return emit_value_on_next_line(value, indent, depth);
    }
    if (needs_explicit_key(key)) {
      write_indent(indent);
      out_ += '?';
      if (!emit_indicated_content(key, indent, depth)) return false;
      write_indent(indent);
      out_ += ':';
      return emit_value_on_next_line(place(stored_value), indent, depth);
    }
    if ((key.is_scalar() || key.is_null()) && has_standalone_comment(key)) {
      write_comment_lines(indent, key.comment()->text);
    }
    write_indent(indent);
    write_key(key);
    out_ += ':';
    const Node& value = place(stored_value);
    if (value_fits_on_key_line(value)) {
      out_ += ' ';
      // An empty block collection is written "{}" or "[]" there, after its properties.
      if (is_block_collection(value) && value.size() == 0) write_properties(value);
      return emit_node(value, 0, true, depth + 1, {indent, indent});
    }
    return emit_value_on_next_line(value, indent, depth);
  }

  // One block-sequence item at `indent`; `depth` is the sequence's.
  bool emit_sequence_item(const Node& item, std::size_t indent, std::size_t depth) {
    write_indent(indent);
    out_ += '-';
    return emit_indicated_content(place(item), indent, depth);
  }

 private:
  // The node to write at a place in output order (see AnchorPlacement); as stored unless anchors may move.
  const Node& place(const Node& node) { return anchors_ ? anchors_->place(node) : node; }
  const Node& place_key(const Node& key) { return anchors_ ? anchors_->place(key, true) : key; }
  const Node& peek(const Node& node) const { return anchors_ ? anchors_->peek(node) : node; }

  void place_anchors(const Node& root) {
    anchors_ = std::make_unique<AnchorPlacement>(root);
    if (!anchors_->active()) anchors_.reset();
  }

  // Anchors written so far, while nodes are written in stored order: an alias to a name not among them means
  // the document must be written with its anchors placed.
  void note_anchor(std::string_view name) {
    if (!anchors_) written_anchors_.insert(name);
  }

  bool check_depth(std::size_t depth) {
    if (depth < options_.max_depth) return true;
    error_ = SerializeError::depth_limit(options_.max_depth);
    return false;
  }

  void write_indent(std::size_t count) { out_.append(count, ' '); }

  void write_alias(const Node& alias) {
    if (!anchors_ && !written_anchors_.contains(alias.alias_name())) alias_ahead_of_anchor_ = true;
    out_ += '*';
    out_ += alias.alias_name();
  }

  void write_properties(const Node& node) {
    if (const std::string* anchor = node.anchor()) {
      note_anchor(*anchor);
      out_ += '&';
      out_ += *anchor;
      out_ += ' ';
    }
    if (const Tag* tag = node.tag()) {
      write_tag(*tag);
      out_ += ' ';
    }
  }

  // A tag that has no form to write fails the whole write (emit_document and the fragment writers look).
  void write_tag(const Tag& tag) {
    if (!append_tag(out_, tag, options_.tag_directives) && !error_) {
      error_ = SerializeError::unwritable_tag(tag_text(tag));
    }
  }

  // "# text" lines at `indent`, one per line of the text: a line break written inside a comment would end it,
  // and the rest would be read as content.
  void write_comment_lines(std::size_t indent, std::string_view text) { append_comment_lines(out_, indent, text); }

  // The chomping a block scalar is written with; Keep for the one written last before empty lines only where
  // nothing else reads the same (and then it is written quoted).
  Chomping chomping_written(const Node& scalar) const {
    if (&scalar != options_.last_before_empty_lines) return chomping_for(scalar.value(), scalar.chomping());
    const Chomping stored = scalar.chomping() == Chomping::Keep ? Chomping::Clip : scalar.chomping();
    return chomping_for(scalar.value(), stored);
  }

  // Whether lines after a block scalar's header could be read as its body: a body without a line of text sets no
  // indentation that later lines (further lines of its comment, or whatever follows in a text an edit writes
  // into) stand outside of. Such a text is written quoted.
  static bool body_without_text(const Node& scalar) {
    std::string_view line;
    for (BlockLines lines(scalar.value()); lines.next(line);) {
      if (!line.empty()) return false;
    }
    return true;
  }

  // "  # text" at the end of a line. The lines of the text after its first are written on lines of their own
  // right below it, their '#' in the column of its '#', where a reader takes them as further lines of the same
  // comment, once the node's line is done (end_node_line).
  void write_comment_suffix(std::string_view text) {
    const auto [end, next] = comment_line_break(text);
    out_ += "  ";
    const std::size_t column = character_column();
    out_ += "# ";
    out_ += text.substr(0, end);
    if (end != std::string_view::npos) {
      comment_rest_ = text.substr(next);
      comment_rest_indent_ = column;
    }
  }

  void write_trailing_comment(const Node& node) {
    if (const Comment* comment = trailing_comment(node)) write_comment_suffix(comment->text);
  }

  // A trailing comment of several lines: they must stand right below its first, which a block scalar's body
  // would come between.
  static bool trailing_comment_spans_lines(const Node& node) {
    const Comment* comment = trailing_comment(node);
    return comment != nullptr && comment_line_break(comment->text).first != std::string_view::npos;
  }

  // The column, in characters, where the next byte of the current line goes: the first line of the output
  // starts at first_line_column.
  std::size_t character_column() const {
    const std::size_t line_end = out_.rfind('\n');
    const std::size_t start = line_end == std::string::npos ? 0 : line_end + 1;
    std::size_t column = line_end == std::string::npos ? options_.first_line_column : 0;
    for (std::size_t i = start; i < out_.size(); ++i) {
      if ((static_cast<unsigned char>(out_[i]) & 0xC0) != 0x80) ++column;
    }
    return column;
  }

  // Ends the last line of a node, with the further lines of its trailing comment.
  void end_node_line() {
    out_ += '\n';
    if (comment_rest_.data() == nullptr) return;
    const std::string_view rest = comment_rest_;
    comment_rest_ = {};
    write_comment_lines(comment_rest_indent_, rest);
  }

  // The text of a scalar in its stored style, where that style can carry the text: a single-quoted text with a
  // line break or a non-printable character, and a literal or folded text here (in flow context or as an
  // implicit key), are written in double quotes.
  void write_scalar(const Node& scalar, std::size_t fold, PlainContext context) {
    const std::string_view text = scalar.value();
    switch (scalar.style()) {
      case ScalarStyle::Plain:
        write_plain(out_, text, fold, context);
        return;
      case ScalarStyle::SingleQuoted:
        if (single_quotes_can_hold(text) && text.find('\n') == std::string_view::npos) {
          write_single_quoted(out_, text);
        } else {
          write_double_quoted(out_, text);
        }
        return;
      case ScalarStyle::DoubleQuoted:
      case ScalarStyle::Literal:
      case ScalarStyle::Folded:
        write_double_quoted(out_, text);
        return;
    }
  }

  // Header ("|" or ">", the chomping indicator, an indentation indicator when the text starts with white
  // space), the trailing comment, then the body lines, indented deeper than the line holding the header.
  void write_block_scalar(const Node& scalar, BlockContext context) {
    const std::string_view text = scalar.value();
    const bool folded = scalar.style() == ScalarStyle::Folded;
    std::size_t body_indent = context.line_indent + std::max<std::size_t>(options_.indent_size, 1);
    bool indicator = false;
    std::string_view line;
    for (BlockLines lines(text); lines.next(line);) {
      if (line.empty()) continue;
      indicator = line.front() == ' ' || line.front() == '\t';
      break;
    }
    std::size_t step = 0;
    if (indicator) {
      // The indicator counts from the enclosing collection's indentation and is a single digit.
      step = std::min<std::size_t>(body_indent - context.parent_indent, 9);
      body_indent = context.parent_indent + step;
    }

    out_ += folded ? '>' : '|';
    switch (chomping_written(scalar)) {
      case Chomping::Strip: out_ += '-'; break;
      case Chomping::Keep: out_ += '+'; break;
      case Chomping::Clip: break;
    }
    // After the chomping indicator, so that a reader looking only at the character after '|' sees the chomping.
    if (indicator) out_ += static_cast<char>('0' + step);
    write_trailing_comment(scalar);

    bool previous_is_text = false;  // the last non-empty line starts with neither space nor tab
    bool seen_text = false;
    for (BlockLines lines(text); lines.next(line);) {
      if (line.empty()) {
        out_ += '\n';
        continue;
      }
      const bool is_text = line.front() != ' ' && line.front() != '\t';
      // A reader folds a single line break between two such lines into a space, so a break kept in the
      // text needs one more (empty) line.
      if (folded && seen_text && previous_is_text && is_text) out_ += '\n';
      out_ += '\n';
      write_indent(body_indent);
      out_ += line;
      previous_is_text = is_text;
      seen_text = true;
    }
  }

  // The trailing comment of a plain or quoted key that is explicit for that comment alone, when its value goes
  // on the key's line with no comment of its own (a scalar, or an empty or flow collection); else none.
  const Comment* key_comment_after_value(const Node& key, const Node& value) {
    if (!key.is_scalar() && !key.is_null()) return nullptr;
    const Comment* comment = trailing_comment(key);
    if (comment == nullptr || value.comment() != nullptr || value.is_alias()) return nullptr;
    // Written from a copy that carries the comment: nothing an alias could name.
    if (value.anchor() != nullptr) return nullptr;
    if (value.is_collection() && value.size() != 0 && !(value.flow_style() && copies_alone(value))) return nullptr;
    if (key.is_scalar() && is_block_style(key.style()) && block_scalar_can_hold(key.value())) return nullptr;
    if (key.is_scalar() && key.value().size() > kMaxImplicitKeyBytes / 8) return nullptr;
    if (comment_line_break(comment->text).first != std::string_view::npos) return nullptr;
    return comment;
  }

  // Whether nothing inside `node` is an anchor, an alias or a comment: a copy of it writes the same text.
  static bool copies_alone(const Node& node) {
    std::vector<const Node*> stack{&node};
    while (!stack.empty()) {
      const Node& n = *stack.back();
      stack.pop_back();
      if (n.is_alias() || n.anchor() != nullptr || (&n != &node && n.comment() != nullptr)) return false;
      for (std::size_t i = 0; i < n.child_slots(); ++i) stack.push_back(&n.child_slot(i));
    }
    return true;
  }

  // The same for a key whose value is a block collection written on the lines after it.
  const Comment* key_comment_after_colon(const Node& key, const Node& value) {
    if (!key.is_scalar() && !key.is_null()) return nullptr;
    const Comment* comment = trailing_comment(key);
    if (comment == nullptr || !is_block_collection(value) || value.size() == 0) return nullptr;
    if (key.is_scalar() && is_block_style(key.style()) && block_scalar_can_hold(key.value())) return nullptr;
    if (key.is_scalar() && key.value().size() > kMaxImplicitKeyBytes / 8) return nullptr;
    if (comment_line_break(comment->text).first != std::string_view::npos) return nullptr;
    return comment;
  }

  // An explicit key is needed for collections, literal and folded texts, keys with a trailing comment, and keys
  // too long for an implicit key once written (escapes can make a quoted text several times longer than its
  // characters).
  bool needs_explicit_key(const Node& key) {
    if (key.is_collection()) return true;
    // An implicit key has no room for a comment after it; dropped, the key could read back as a duplicate of
    // another that differs from it only by that comment.
    if ((key.is_scalar() || key.is_null()) && trailing_comment(key) != nullptr) return true;
    if (!key.is_scalar()) return false;
    if (is_block_style(key.style()) && block_scalar_can_hold(key.value())) return true;
    if (key.value().size() <= kMaxImplicitKeyBytes / 8) return false;
    // Measured by writing the key after the current output and taking it back off again.
    const std::size_t start = out_.size();
    write_key(key);
    const std::size_t length = out_.size() - start;
    out_.resize(start);
    return length > kMaxImplicitKeyBytes;
  }

  // An implicit key. Its anchor and tag are written so that aliases to it and its type read back.
  void write_key(const Node& key) {
    if (key.is_alias()) {
      write_alias(key);
      out_ += ' ';  // ':' may belong to an alias name, so it must not follow directly
      return;
    }
    write_properties(key);
    if (!key.is_scalar()) {
      out_ += "null";
      return;
    }
    if (key.style() == ScalarStyle::Plain && is_short_word(key.value())) {
      out_ += key.value().view();
      return;
    }
    write_scalar(key, 0, PlainContext::Block);
  }

  static bool value_fits_on_key_line(const Node& value) {
    if (value.is_alias()) return true;
    if (value.is_scalar() || value.is_null()) return !has_standalone_comment(value);
    // An empty collection is written "{}" or "[]" whatever its style, with any comment after it.
    if (value.size() == 0) return true;
    if (!value.flow_style()) return false;
    return value.size() == 0 || !has_standalone_comment(value);
  }

  // The value of an entry on the lines after its key's colon. Only a block collection's properties go after
  // the colon; any other value writes its own in front of its text.
  bool emit_value_on_next_line(const Node& value, std::size_t indent, std::size_t depth,
                               const Comment* line_comment = nullptr) {
    const bool block = is_block_collection(value);
    if (block) {
      if (const std::string* anchor = value.anchor()) {
        note_anchor(*anchor);
        out_ += " &";
        out_ += *anchor;
      }
      if (const Tag* tag = value.tag()) {
        out_ += ' ';
        write_tag(*tag);
      }
    }
    if (line_comment != nullptr) {
      out_ += "  # ";
      out_ += line_comment->text.view();
    }
    out_ += '\n';
    // A nested mapping or a scalar needs to go deeper than its key; a sequence may stay at the key's column.
    std::size_t step = options_.indent_mapping;
    // Only a sequence's dashes may stay in the key's column; an empty one is written "[]", which may not, nor
    // may a flow sequence.
    const bool dashes = value.is_sequence() && !value.flow_style() && value.size() != 0;
    if (dashes && options_.indent_sequence_in_mapping != SerializeOptions::kSameAsMapping) {
      step = options_.indent_sequence_in_mapping;
    }
    if (!dashes && step == 0) step = 1;
    const std::size_t child = indent + step;
    return emit_node(value, child, true, depth + 1, {child, indent});
  }

  // Whether an item can be written as a compact mapping on its dash line: a block mapping with entries and no
  // comment or properties, whose keys are implicit and whose values fit on their key's line. Keys and values
  // with standalone comments are left out, since those comments need lines of their own.
  bool is_compact_mapping(const Node& item) {
    if (!item.is_mapping() || item.flow_style() || item.size() == 0) return false;
    if (!item.meta()->has_no_metadata()) return false;
    for (const PairEntry& entry : item.pairs()) {
      const Node& key = peek(entry.key());
      const Node& value = peek(entry.value());
      if (needs_explicit_key(key) || has_standalone_comment(key)) return false;
      if ((is_block_collection(value) && value.size() != 0) || has_standalone_comment(value)) return false;
    }
    return true;
  }

  // The content after a "-" or "?" indicator at `indent`; `depth` is the enclosing collection's.
  bool emit_indicated_content(const Node& item, std::size_t indent, std::size_t depth) {
    if (is_compact_mapping(item)) {
      // Entries line up after the indicator; with a sequence indentation other than 2 the indicator is padded
      // so that the first entry starts in the same column as the later ones.
      const std::size_t column = indent + std::max<std::size_t>(options_.indent_sequence, 2);
      write_indent(column - indent - 1);
      bool first = true;
      for (const PairEntry& entry : item.pairs()) {
        if (!first) write_indent(column);
        first = false;
        write_key(place_key(entry.key()));
        out_ += ": ";
        // A compact mapping does not count as a level of its own: its values are one below the sequence.
        if (!emit_node(place(entry.value()), 0, true, depth + 1, {column, column})) return false;
      }
      return true;
    }
    const bool empty_block = is_block_collection(item) && item.size() == 0;
    const bool same_line = item.is_alias() || empty_block ||
                           ((item.is_scalar() || item.is_null() || item.flow_style()) && !has_standalone_comment(item));
    if (same_line) {
      out_ += ' ';
      if (empty_block) write_properties(item);
      return emit_node(item, 0, empty_block, depth + 1, {indent, indent});
    }
    // Nothing after the indicator: a line does not end in a space.
    out_ += '\n';
    const std::size_t child = indent + std::max<std::size_t>(options_.indent_sequence, 1);
    return emit_node(item, child, false, depth + 1, {child, indent});
  }

  // "[...]" or "{...}" with the entries in flow form; properties and comments are the caller's.
  bool emit_flow_body(const Node& node, std::size_t depth, std::size_t fold) {
    if (node.is_sequence()) {
      out_ += '[';
      bool first = true;
      for (const Node& stored : node.items()) {
        if (!first) out_ += ", ";
        first = false;
        const Node& item = place(stored);
        if (is_bare_empty_plain(item)) {
          // Nothing between two commas is no item at all; "null" reads back as the same (null) value.
          if (!check_depth(depth + 1)) return false;
          out_ += "null";
          continue;
        }
        if (!emit_flow(item, depth + 1, fold)) return false;
      }
      out_ += ']';
      return true;
    }
    out_ += '{';
    bool first = true;
    for (const PairEntry& entry : node.pairs()) {
      if (!first) out_ += ", ";
      first = false;
      if (!write_flow_entry_key(place_key(entry.key()), depth)) return false;
      out_ += ": ";
      if (!emit_flow(place(entry.value()), depth + 1, fold)) return false;
    }
    out_ += '}';
    return true;
  }

  // Whether a comment is held anywhere inside `node` (its own aside).
  static bool holds_comment_inside(const Node& node) {
    std::vector<const Node*> stack;
    for (std::size_t i = 0; i < node.child_slots(); ++i) stack.push_back(&node.child_slot(i));
    while (!stack.empty()) {
      const Node& n = *stack.back();
      stack.pop_back();
      if (n.is_alias()) continue;
      if (n.comment() != nullptr) return true;
      for (std::size_t i = 0; i < n.child_slots(); ++i) stack.push_back(&n.child_slot(i));
    }
    return false;
  }

  // How a flow collection goes over several lines: as the text being edited had it, or, where comments inside
  // it need lines of their own, with its entries at `entries` and its closing bracket at `close`. None: on one
  // line.
  std::optional<FlowLines> flow_lines_for(const Node& node, std::size_t entries, std::size_t close) const {
    if (!node.is_collection() || node.size() == 0) return std::nullopt;
    if (options_.flow_lines != nullptr) {
      if (const auto found = options_.flow_lines->find(&node); found != options_.flow_lines->end()) {
        FlowLines lines = found->second;
        const std::size_t indent = current_line_indent();
        const auto moved = [&](std::size_t column) {
          return column + indent >= lines.line_indent ? column + indent - lines.line_indent : indent;
        };
        lines.entry_column = std::max(moved(lines.entry_column), flow_floor_);
        lines.close_column = std::max(moved(lines.close_column), flow_floor_);
        lines.line_indent = indent;
        return lines;
      }
    }
    if (!holds_comment_inside(node)) return std::nullopt;
    FlowLines lines;
    lines.entry_column = entries;
    lines.close_column = close;
    return lines;
  }

  // The indentation of the line being written.
  std::size_t current_line_indent() const {
    const std::size_t line_end = out_.rfind('\n');
    const std::size_t start = line_end == std::string::npos ? 0 : line_end + 1;
    const std::size_t first = out_.find_first_not_of(' ', start);
    return (first == std::string::npos ? out_.size() : first) - start;
  }

  std::size_t current_column() const {
    const std::size_t line_end = out_.rfind('\n');
    return line_end == std::string::npos ? out_.size() : out_.size() - line_end - 1;
  }

  // "  # text" after an entry of a flow collection over several lines; further lines of the text on lines of
  // their own right below it, in the column of its '#'. The line is left open.
  void write_flow_comment(std::string_view text) {
    std::size_t column = 0;
    for (bool first = true;; first = false) {
      const auto [end, next] = comment_line_break(text);
      if (first) {
        out_ += "  ";
        column = character_column();
        out_ += "# ";
      } else {
        out_ += '\n';
        write_indent(column);
        out_ += "# ";
      }
      out_ += text.substr(0, end);
      if (end == std::string_view::npos) return;
      text.remove_prefix(next);
    }
  }

  // A flow collection over several lines (see FlowLines), so that the comments of its entries have room: a
  // standalone comment on the lines before its entry, a trailing one after the entry and its comma. Lines of a
  // flow collection inside a block stand deeper than the block's indentation, which the columns see to.
  bool emit_flow_lines(const Node& node, std::size_t depth, const FlowLines& lines) {
    const bool sequence = node.is_sequence();
    out_ += sequence ? '[' : '{';
    const std::size_t count = node.size();
    bool comment_last = false;
    for (std::size_t i = 0; i < count; ++i) {
      const Node* stored_key = sequence ? nullptr : &node.pairs()[i].key();
      const Node& stored_value = sequence ? node.items()[i] : node.pairs()[i].value();
      const Comment* key_comment = stored_key != nullptr ? stored_key->comment() : nullptr;
      const Comment* value_comment = stored_value.comment();
      const bool key_above = key_comment != nullptr && key_comment->standalone;
      const bool value_above = value_comment != nullptr && value_comment->standalone;
      if (i != 0 || !lines.first_after_open || key_above || value_above) {
        out_ += '\n';
        if (key_above) write_comment_lines(lines.entry_column, key_comment->text);
        if (value_above) write_comment_lines(lines.entry_column, value_comment->text);
        write_indent(lines.entry_column);
      }
      const std::size_t column = current_column();
      if (stored_key != nullptr) {
        if (!write_flow_entry_key(place_key(*stored_key), depth)) return false;
        out_ += ": ";
      }
      const Node& value = place(stored_value);
      if (sequence && is_bare_empty_plain(value)) {
        if (!check_depth(depth + 1)) return false;
        out_ += "null";
      } else if (!emit_flow_entry_value(value, depth + 1, column)) {
        return false;
      }
      if (i + 1 < count || lines.trailing_comma) out_ += ',';
      const Comment* after = value_comment != nullptr && !value_above ? value_comment
                             : key_comment != nullptr && !key_above  ? key_comment
                                                                     : nullptr;
      comment_last = after != nullptr;
      if (after != nullptr) write_flow_comment(after->text);
    }
    if (lines.close_after_last && !comment_last) {
      out_ += sequence ? ']' : '}';
      return true;
    }
    out_ += '\n';
    write_indent(lines.close_column);
    out_ += sequence ? ']' : '}';
    return true;
  }

  // An entry's value inside a flow collection over several lines, whose line starts at `column`: a collection
  // holding comments goes over several lines of its own.
  bool emit_flow_entry_value(const Node& value, std::size_t depth, std::size_t column) {
    if (!value.is_alias()) {
      const std::size_t entries = column + std::max<std::size_t>(options_.indent_mapping, 1);
      if (const auto lines = flow_lines_for(value, entries, column)) {
        if (!check_depth(depth)) return false;
        write_properties(value);
        return emit_flow_lines(value, depth, *lines);
      }
    }
    return emit_flow(value, depth, options_.width);
  }

  // A key of a flow mapping; too long for an implicit key, in the explicit "? " form, which has no length limit.
  bool write_flow_entry_key(const Node& key, std::size_t depth) {
    const std::size_t key_start = out_.size();
    if (!write_flow_key(key, depth)) return false;
    if (out_.size() - key_start > kMaxImplicitKeyBytes) {
      out_.resize(key_start);
      out_ += "? ";
      write_flow_key(key, depth);
    }
    return true;
  }

  // A node inside a flow collection: no comments and no line feeds of its own.
  bool emit_flow(const Node& node, std::size_t depth, std::size_t fold) {
    if (!check_depth(depth)) return false;
    if (node.is_alias()) {
      write_alias(node);
      return true;
    }
    write_properties(node);
    if (node.is_null()) {
      out_ += "null";
      return true;
    }
    if (node.is_scalar()) {
      write_scalar(node, fold, PlainContext::Flow);
      return true;
    }
    return emit_flow_body(node, depth, fold);
  }

  // A key inside a flow mapping: collections are written in flow form as implicit keys, on one line.
  bool write_flow_key(const Node& key, std::size_t depth) {
    if (key.is_collection()) return emit_flow(key, depth + 1, 0);
    if (key.is_alias()) {
      write_alias(key);
      out_ += ' ';
      return true;
    }
    write_properties(key);
    if (key.is_null()) {
      out_ += "null";
    } else if (key.style() == ScalarStyle::Plain && is_short_word(key.value())) {
      out_ += key.value().view();
    } else {
      write_scalar(key, 0, PlainContext::Flow);
    }
    return true;
  }

  std::string& out_;
  std::size_t flow_floor_ = 0;  // the least column of the lines of the flow collection being written
  const SerializeOptions options_;
  std::optional<SerializeError> error_;
  // Set for a document whose anchors may need moving. A pointer rather than an optional: GCC 12 warns, wrongly,
  // that an optional one may be read uninitialised.
  std::unique_ptr<AnchorPlacement> anchors_;
  std::unordered_set<std::string_view> written_anchors_;  // into the nodes, which outlive the writer
  bool alias_ahead_of_anchor_ = false;
  // The lines of a trailing comment after its first, written once the node's lines end (into its node's text).
  std::string_view comment_rest_;
  std::size_t comment_rest_indent_ = 0;
};

}  // namespace

void append_comment_lines(std::string& out, std::size_t indent, std::string_view text) {
  for (;;) {
    const auto [end, next] = comment_line_break(text);
    out.append(indent, ' ');
    out += "# ";
    out += text.substr(0, end);
    out += '\n';
    if (end == std::string_view::npos) return;
    text.remove_prefix(next);
  }
}

std::optional<SerializeError> serialize_into(std::string& out, const Node& root, const SerializeOptions& options) {
  const std::size_t start = out.size();
  TreeWriter writer(out, options);
  if (writer.emit_document(root) && !writer.error()) return std::nullopt;
  out.resize(start);
  return writer.error();
}

std::variant<std::string, SerializeError> serialize(const Node& root, const SerializeOptions& options) {
  std::string out;
  if (auto error = serialize_into(out, root, options)) return *error;
  return out;
}

std::variant<std::string, SerializeError> render_sequence_item(const Node& item, std::size_t indentation,
                                                               std::size_t depth, const SerializeOptions& options) {
  std::string out;
  TreeWriter writer(out, options);
  if (!writer.emit_sequence_item(item, indentation, depth) || writer.error()) return *writer.error();
  return out;
}

std::variant<std::string, SerializeError> render_mapping_entry(const Node& key, const Node& value,
                                                               std::size_t indentation, std::size_t depth,
                                                               const SerializeOptions& options) {
  std::string out;
  TreeWriter writer(out, options);
  if (!writer.emit_block_entry(key, value, indentation, depth) || writer.error()) return *writer.error();
  return out;
}

}  // namespace velmo
