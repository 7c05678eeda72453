/*
 * Turns the scanner's tokens into YAML parser events with a pushdown state machine. Each next()
 * call frees the text of tokens already consumed, may hand out a ready comment, and otherwise runs
 * one handler chosen by state_. That handler reads tokens through peek/skip, fills the event, and
 * sets the state that follows. states_ holds the states to return to once a nested node is
 * complete, and depth_ counts open collections to enforce max_nesting. The per-document tables
 * tag_directives_ and anchors_ resolve tags and aliases. The first error is kept in error_ (or
 * taken from the scanner) and ends the parse.
 */
#include "events/parser.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "events/detail/scanner.hpp"

namespace velmo::events {

using detail::Token;
using detail::TokenType;

namespace {

// Prefix for the "!!" handle when no %TAG directive of the current document redefines it.
constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// Transparent hash so the maps below can be searched with a string_view, with no temporary
// std::string. Stored std::string keys convert to string_view here too, so keys and lookups hash
// alike; it works together with std::equal_to<> as the key-equality.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// One state per grammar position. The *Content states are positions just after a "-", "?" or ":"
// was consumed, and are entered through continue_in.
enum class State : std::uint8_t {
  StreamStart,
  DocumentStart,
  DocumentContent,
  DocumentEnd,
  BlockNode,
  BlockSequenceEntry,
  BlockSequenceEntryContent,
  IndentlessSequenceEntry,
  IndentlessSequenceEntryContent,
  BlockMappingKey,
  BlockMappingKeyContent,
  BlockMappingValue,
  BlockMappingValueContent,
  FlowSequenceFirstEntry,
  FlowSequenceEntry,
  FlowSequenceEntryMappingKey,
  FlowSequenceEntryMappingValue,
  FlowSequenceEntryMappingValueContent,
  FlowSequenceEntryMappingEnd,
  FlowMappingFirstKey,
  FlowMappingKey,
  FlowMappingKeyContent,
  FlowMappingValue,
  FlowMappingValueContent,
  FlowMappingEmptyValue,
  End,
};

}  // namespace

// Holds all parse state behind Parser's pointer; Parser's methods forward to it.
class Parser::Impl {
 public:
  // Resets only the parser's own state; Parser::reset resets scanner_ with the same options just
  // before. indicator_end_ is not reset because each Content state that reads it is entered only
  // after it was set.
  void reset(const ParserOptions& options) {
    options_ = options;
    state_ = State::StreamStart;
    states_.clear();
    depth_ = 0;
    implicit_document_allowed_ = true;
    tag_directives_.clear();
    anchors_.clear();
    anchor_count_ = 0;
    error_.reset();
    finished_ = false;
  }

  // Public so that Parser::reset can reset it directly.
  detail::Scanner scanner_;

  // Returns false once finished_ is set, leaving the event untouched.
  bool next(Event& event) {
    if (finished_) return false;
    scanner_.release_consumed_text();
    clear(event);
    // Comments come out in text order: before the event of the token after them.
    if (options_.comments && state_ != State::End && (peek() == nullptr || take_comment(event))) {
      return event.type == EventType::Comment || fail_finish();
    }
    if (!step(event)) return fail_finish();
    // The call after StreamEnd returns false.
    if (event.type == EventType::StreamEnd) finished_ = true;
    return true;
  }

  // The first error only; Parser::error exposes it.
  std::optional<ParseError> error_;
  bool finished_ = false;

  // Copies the %TAG table of the current or most recent document, sorted by handle so that the
  // order does not depend on hashing. The table is cleared at the next document start, not at the
  // document end.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> tag_directives() const {
    std::vector<std::pair<std::string, std::string>> out(tag_directives_.begin(), tag_directives_.end());
    std::sort(out.begin(), out.end());
    return out;
  }

  // An estimate: for each map entry it counts the value, the key's capacity and two pointers of
  // node overhead. Bucket arrays are not counted.
  [[nodiscard]] std::size_t retained_bytes() const {
    std::size_t bytes = scanner_.retained_bytes() + states_.capacity() * sizeof(State);
    for (const auto& [name, number] : anchors_) bytes += sizeof(number) + name.capacity() + 2 * sizeof(void*);
    for (const auto& [handle, prefix] : tag_directives_) bytes += handle.capacity() + prefix.capacity() + 2 * sizeof(void*);
    return bytes;
  }

 private:
  // Resets what the handlers don't always set; marks always are.
  static void clear(Event& event) {
    event.style = ScalarStyle::Plain;
    event.chomping = Chomping::Clip;
    event.implicit = false;
    event.flow = false;
    event.inline_comment = false;
    event.has_tag = false;
    event.anchor = 0;
    event.anchor_name = {};
    event.value = {};
    event.tag_prefix = {};
    event.tag_suffix = {};
  }

  // Keeps an error the parser already recorded, else takes the scanner's; if neither exists it
  // reports "unexpected eof" at a default Mark.
  bool fail_finish() {
    finished_ = true;
    if (!error_) error_ = scanner_.error() ? *scanner_.error() : ParseError{"unexpected eof", Mark{}};
    return false;
  }

  // A comment is ready only when all tokens before it have been skipped, so it never comes out
  // ahead of the events for those tokens.
  bool take_comment(Event& event) {
    const detail::CommentToken* comment = scanner_.ready_comment();
    if (comment == nullptr) return false;
    event.type = EventType::Comment;
    event.value = comment->text;
    event.inline_comment = comment->inline_comment;
    event.start = comment->start;
    event.end = comment->end;
    scanner_.pop_comment();
    return true;
  }

  // After an indicator token was consumed: a comment that follows the
  // indicator comes out first, and the node after it on the next call.
  bool continue_in(State state, Event& event) {
    // Set first, so that if a comment is delivered now, the next call resumes at the content.
    state_ = state;
    if (options_.comments) {
      // peek() scans past the indicator so a comment that follows it on its line is already
      // queued.
      if (peek() == nullptr) return false;
      if (take_comment(event)) return true;
    }
    return step(event);
  }
  Token* peek() { return scanner_.peek(); }
  void skip() { scanner_.skip(); }

  // First error wins; later failures keep the earlier message and mark.
  bool fail(std::string message, const Mark& mark) {
    if (!error_) error_ = ParseError{std::move(message), mark};
    return false;
  }

  void push_state(State state) { states_.push_back(state); }
  // Each pop pairs with an earlier push_state (DocumentEnd at document start, an entry state
  // before node()); back() on an empty vector is undefined.
  State pop_state() {
    const State state = states_.back();
    states_.pop_back();
    return state;
  }

  // Fails when depth_ has already reached max_nesting. Example with max_nesting 2 and "[[[": depth
  // goes 0→1→2, and the third '[' fails.
  bool open_collection(const Mark& mark) {
    if (depth_ >= options_.max_nesting) return fail("recursion limit exceeded", mark);
    ++depth_;
    return true;
  }
  // Floors at zero rather than wrapping.
  void close_collection() {
    if (depth_ > 0) --depth_;
  }

  // A zero-width plain scalar at `mark` stands for an omitted node, such as the value of "key:"
  // with nothing after it. value stays empty from clear(), and no token is consumed.
  static bool empty_scalar(Event& event, const Mark& mark) {
    event.type = EventType::Scalar;
    event.style = ScalarStyle::Plain;
    event.start = event.end = mark;
    return true;
  }

  // Each handler consumes what it needs and sets state_ itself. End produces no event and returns
  // false.
  bool step(Event& event) {
    switch (state_) {
      case State::StreamStart: return stream_start(event);
      case State::DocumentStart: return document_start(event);
      case State::DocumentContent: return document_content(event);
      case State::DocumentEnd: return document_end(event);
      case State::BlockNode: return node(event, true, false);
      case State::BlockSequenceEntry: return block_sequence_entry(event);
      case State::BlockSequenceEntryContent: return block_entry_content(event, State::BlockSequenceEntry, false);
      case State::IndentlessSequenceEntry: return indentless_sequence_entry(event);
      case State::IndentlessSequenceEntryContent:
        return block_entry_content(event, State::IndentlessSequenceEntry, true);
      case State::BlockMappingKey: return block_mapping_key(event);
      case State::BlockMappingKeyContent: return block_mapping_content(event, State::BlockMappingValue);
      case State::BlockMappingValue: return block_mapping_value(event);
      case State::BlockMappingValueContent: return block_mapping_content(event, State::BlockMappingKey);
      case State::FlowSequenceFirstEntry: return flow_sequence_entry(event, true);
      case State::FlowSequenceEntry: return flow_sequence_entry(event, false);
      case State::FlowSequenceEntryMappingKey: return flow_sequence_entry_mapping_key(event);
      case State::FlowSequenceEntryMappingValue: return flow_sequence_entry_mapping_value(event);
      case State::FlowSequenceEntryMappingValueContent: return flow_sequence_entry_mapping_value_content(event);
      case State::FlowSequenceEntryMappingEnd: return flow_sequence_entry_mapping_end(event);
      case State::FlowMappingFirstKey: return flow_mapping_key(event, true);
      case State::FlowMappingKey: return flow_mapping_key(event, false);
      case State::FlowMappingKeyContent: return flow_mapping_key_content(event);
      case State::FlowMappingValue: return flow_mapping_value(event, false);
      case State::FlowMappingValueContent: return flow_mapping_value_content(event);
      case State::FlowMappingEmptyValue: return flow_mapping_value(event, true);
      case State::End: return false;
    }
    return false;
  }

  // The scanner's first token must be StreamStart; the event is zero-width at it.
  bool stream_start(Event& event) {
    Token* token = peek();
    if (token == nullptr) return false;
    if (token->type != TokenType::StreamStart) return fail("did not find expected <stream-start>", token->start);
    event.type = EventType::StreamStart;
    event.start = event.end = token->start;
    skip();
    state_ = State::DocumentStart;
    return true;
  }

  bool document_start(Event& event) {
    Token* token = peek();
    if (token == nullptr) return false;
    // Extra "..." lines between documents.
    while (token->type == TokenType::DocumentEnd) {
      // Each "..." allows a following bare document again.
      implicit_document_allowed_ = true;
      skip();
      if ((token = peek()) == nullptr) return false;
    }
    // Stream end is legal only here, between documents.
    if (token->type == TokenType::StreamEnd) {
      event.type = EventType::StreamEnd;
      event.start = event.end = token->start;
      skip();
      state_ = State::End;
      return true;
    }
    const bool directive = token->type == TokenType::VersionDirective || token->type == TokenType::TagDirective ||
                           token->type == TokenType::ReservedDirective;
    // Bare content opens an implicit document. This is allowed at stream start or after an
    // explicit "...", because document_end clears the flag when no "..." was written.
    if (token->type != TokenType::DocumentStart && !directive) {
      if (!implicit_document_allowed_) return fail("did not find expected <document start>", token->start);
      tag_directives_.clear();
      // DocumentEnd is pushed so that the root node's pop_state returns to it. The token is not
      // consumed: in BlockNode it is the root's first token.
      push_state(State::DocumentEnd);
      state_ = State::BlockNode;
      event.type = EventType::DocumentStart;
      event.implicit = true;
      event.start = event.end = token->start;
      return true;
    }
    // After a document ended without "...", directives are rejected.
    if (directive && !implicit_document_allowed_) {
      return fail("missing explicit document end marker before directive", token->start);
    }
    // Cleared per document, so %TAG handles never carry over to a later document.
    tag_directives_.clear();
    bool version_seen = false;
    while (token->type == TokenType::VersionDirective || token->type == TokenType::TagDirective ||
           token->type == TokenType::ReservedDirective) {
      if (token->type == TokenType::VersionDirective) {
        // Only one version directive per document; its numbers are not checked here.
        if (version_seen) return fail("duplicate version directive", token->start);
        version_seen = true;
      } else if (token->type == TokenType::TagDirective) {
        // try_emplace fails on a repeated handle, which is an error. Reserved directives are
        // skipped without effect.
        if (!tag_directives_.try_emplace(std::string(token->value), token->extra).second) {
          return fail("the TAG directive must only be given at most once per handle in the same document",
                      token->start);
        }
      }
      skip();
      if ((token = peek()) == nullptr) return false;
    }
    // Directives must be followed by "---".
    if (token->type != TokenType::DocumentStart) return fail("did not find expected <document start>", token->start);
    push_state(State::DocumentEnd);
    // DocumentContent rather than BlockNode, because an explicit document may have no content at
    // all.
    state_ = State::DocumentContent;
    event.type = EventType::DocumentStart;
    event.start = token->start;
    event.end = token->end;
    skip();
    return true;
  }

  bool document_content(Event& event) {
    Token* token = peek();
    if (token == nullptr) return false;
    // A boundary right after "---" gives an empty root scalar and pops back to DocumentEnd,
    // leaving the token for it.
    switch (token->type) {
      case TokenType::VersionDirective:
      case TokenType::TagDirective:
      case TokenType::ReservedDirective:
      case TokenType::DocumentStart:
      case TokenType::DocumentEnd:
      case TokenType::StreamEnd:
        state_ = pop_state();
        return empty_scalar(event, token->start);
      default:
        return node(event, true, false);
    }
  }

  bool document_end(Event& event) {
    Token* token = peek();
    if (token == nullptr) return false;
    event.type = EventType::DocumentEnd;
    event.start = event.end = token->start;
    event.implicit = true;
    // A "..." is consumed and makes the end explicit; otherwise the end is zero-width at the next
    // token, which stays unconsumed.
    if (token->type == TokenType::DocumentEnd) {
      event.end = token->end;
      event.implicit = false;
      skip();
    }
    // Only an explicit end allows the next document to start without "---" or directives.
    implicit_document_allowed_ = !event.implicit;
    anchors_.clear();  // anchors are scoped to their document
    state_ = State::DocumentStart;
    return true;
  }

  // Order matters: a verbatim tag (empty handle) has an empty prefix, and a bare "!" is the
  // non-specific tag. Then %TAG entries win, even over "!" and "!!", before the defaults. Example:
  // "!!str" with no %TAG gives prefix kCoreTagPrefix and suffix "str". An undeclared "!e!" fails
  // at the tag's start.
  bool resolve_tag(std::string_view handle, std::string_view suffix, Event& event, const Mark& mark) {
    event.has_tag = true;
    event.tag_suffix = suffix;
    if (handle.empty()) {  // verbatim
      event.tag_prefix = {};
      return true;
    }
    if (handle == "!" && suffix.empty()) {  // the non-specific tag
      event.tag_prefix = "!";
      return true;
    }
    if (const auto found = tag_directives_.find(handle); found != tag_directives_.end()) {
      event.tag_prefix = found->second;
      return true;
    }
    if (handle == "!") {
      event.tag_prefix = "!";
    } else if (handle == "!!") {
      event.tag_prefix = kCoreTagPrefix;
    } else {
      return fail("the handle wasn't declared", mark);
    }
    return true;
  }

  // The anchor and tag before a node (in either order); leaves `token` at the node's content.
  [[gnu::noinline]] bool node_properties(Event& event, Token*& token, Mark& properties_end) {
    bool has_anchor = false;
    bool has_tag = false;
    std::string_view tag_handle;
    std::string_view tag_suffix;
    Mark tag_mark;
    event.properties_start = token->start;
    for (;;) {
      // Each kind is taken once. A second anchor or tag ends the loop and is left as `token`, so
      // the caller treats it as the node's content.
      if (token->type == TokenType::Anchor && !has_anchor) {
        has_anchor = true;
        event.anchor_name = token->value;
      } else if (token->type == TokenType::Tag && !has_tag) {
        has_tag = true;
        tag_handle = token->extra;
        tag_suffix = token->value;
        tag_mark = token->start;
      } else {
        break;
      }
      // Tracks the last property's end, where an empty node built from properties alone is placed.
      properties_end = token->end;
      skip();
      if ((token = peek()) == nullptr) return false;
    }
    if (has_tag && !resolve_tag(tag_handle, tag_suffix, event, tag_mark)) return false;
    if (has_anchor) {
      // Numbers are 32-bit, so the count is checked before the increment.
      if (anchor_count_ == UINT32_MAX) {
        return fail("while parsing anchor, anchor count exceeded supported limit", token->start);
      }
      // Numbers keep rising across documents because only reset() zeroes anchor_count_, although
      // anchors_ is cleared per document. A redefined name maps to its newest number, so later
      // aliases name the latest node.
      event.anchor = ++anchor_count_;
      const auto found = anchors_.find(event.anchor_name);
      if (found != anchors_.end()) {
        found->second = event.anchor;
      } else {
        anchors_.emplace(std::string(event.anchor_name), event.anchor);
      }
    }

    return true;
  }

  // A scalar token as its event; the caller has set the state that follows.
  bool scalar(Event& event, const Token& token) {
    // The text views point into the scanner's text arena; per Event's contract they last until the
    // next next() call.
    event.type = EventType::Scalar;
    event.value = token.value;
    event.style = token.style;
    event.chomping = token.chomping;
    event.start = token.start;
    event.end = token.end;
    skip();
    return true;
  }

  // `block` allows block collections as content. `indentless_sequence` allows a "-" at the key's
  // own column, used for block mapping content.
  bool node(Event& event, bool block, bool indentless_sequence) {
    Token* token = peek();
    if (token == nullptr) return false;
    if (token->type == TokenType::Alias) {
      // An alias gets the number currently bound to its name and takes no properties, since it is
      // checked before them.
      const auto found = anchors_.find(token->value);
      if (found == anchors_.end()) return fail("while parsing node, found unknown anchor", token->start);
      event.type = EventType::Alias;
      event.anchor = found->second;
      event.anchor_name = token->value;
      event.start = token->start;
      event.end = token->end;
      state_ = pop_state();
      skip();
      return true;
    }

    // Most nodes carry no anchor or tag: their properties are read out of line.
    bool has_properties = false;
    Mark properties_end;
    if (token->type == TokenType::Anchor || token->type == TokenType::Tag) {
      if (!node_properties(event, token, properties_end)) return false;
      has_properties = true;
    }

    // start/end describe the content token; properties_start, set by node_properties, keeps where
    // the properties began.
    event.start = token->start;
    event.end = token->end;
    switch (token->type) {
      case TokenType::BlockEntry:
        // The "-" is not consumed: IndentlessSequenceEntry consumes it. The start event is
        // zero-width at the "-".
        if (!indentless_sequence) break;
        if (!open_collection(token->start)) return false;
        event.type = EventType::SequenceStart;
        event.end = token->start;
        state_ = State::IndentlessSequenceEntry;
        return true;
      case TokenType::Scalar:
        // Pop before scalar() so that the state after the scalar is the caller's.
        state_ = pop_state();
        return scalar(event, *token);
      case TokenType::FlowSequenceStart:
        if (!open_collection(token->start)) return false;
        event.type = EventType::SequenceStart;
        event.flow = true;
        state_ = State::FlowSequenceFirstEntry;
        skip();
        return true;
      case TokenType::FlowMappingStart:
        if (!open_collection(token->start)) return false;
        event.type = EventType::MappingStart;
        event.flow = true;
        state_ = State::FlowMappingFirstKey;
        skip();
        return true;
      case TokenType::BlockSequenceStart:
        if (!block) break;
        if (!open_collection(token->start)) return false;
        event.type = EventType::SequenceStart;
        state_ = State::BlockSequenceEntry;
        skip();
        return true;
      case TokenType::BlockMappingStart:
        if (!block) break;
        if (!open_collection(token->start)) return false;
        event.type = EventType::MappingStart;
        state_ = State::BlockMappingKey;
        skip();
        return true;
      default:
        break;
    }
    // Properties with no content form an empty scalar ending at the last property, such as an
    // entry "- &a" followed by another entry.
    if (has_properties) {
      state_ = pop_state();
      return empty_scalar(event, properties_end);
    }
    return fail("while parsing a node, did not find expected node content", token->start);
  }

  bool block_sequence_entry(Event& event) {
    Token* token = peek();
    if (token == nullptr) return false;
    if (token->type == TokenType::BlockEntry) {
      // Remembered so that an empty entry's scalar is placed right after the "-".
      indicator_end_ = token->end;
      skip();
      return continue_in(State::BlockSequenceEntryContent, event);
    }
    if (token->type == TokenType::BlockEnd) {
      state_ = pop_state();
      close_collection();
      event.type = EventType::SequenceEnd;
      event.start = event.end = token->start;
      skip();
      return true;
    }
    return fail("while parsing a block collection, did not find expected '-' indicator", token->start);
  }

  // The node after "-" in a block sequence; `entry` is the state for the next entry.
  bool block_entry_content(Event& event, State entry, bool indentless) {
    Token* token = peek();
    if (token == nullptr) return false;
    // Empty content: another "-", the end of the block, or, in an indentless sequence, a Key or
    // Value of the enclosing mapping. Example "-\n- b": the first entry is an empty scalar at the
    // end of its "-".
    const bool empty = token->type == TokenType::BlockEntry || token->type == TokenType::BlockEnd ||
                       (indentless && (token->type == TokenType::Key || token->type == TokenType::Value));
    // Fast path: a bare scalar needs no push/pop.
    if (token->type == TokenType::Scalar) {
      state_ = entry;
      return scalar(event, *token);
    }
    if (!empty) {
      // node() pops `entry` when the nested node completes.
      push_state(entry);
      return node(event, true, false);
    }
    state_ = entry;
    return empty_scalar(event, indicator_end_);
  }

  // There is no BlockEnd to wait for: the first token that is not "-" ends the sequence and is
  // left unconsumed for the enclosing mapping.
  bool indentless_sequence_entry(Event& event) {
    Token* token = peek();
    if (token == nullptr) return false;
    if (token->type == TokenType::BlockEntry) {
      indicator_end_ = token->end;
      skip();
      return continue_in(State::IndentlessSequenceEntryContent, event);
    }
    state_ = pop_state();
    close_collection();
    event.type = EventType::SequenceEnd;
    event.start = event.end = token->start;
    return true;
  }

  bool block_mapping_key(Event& event) {
    Token* token = peek();
    if (token == nullptr) return false;
    if (token->type == TokenType::Key) {
      indicator_end_ = token->end;
      skip();
      return continue_in(State::BlockMappingKeyContent, event);
    }
    // A ':' with no key before it gives an empty key, as in ": v".
    if (token->type == TokenType::Value) {
      state_ = State::BlockMappingValue;
      return empty_scalar(event, token->start);
    }
    if (token->type == TokenType::BlockEnd) {
      state_ = pop_state();
      close_collection();
      event.type = EventType::MappingEnd;
      event.start = event.end = token->start;
      skip();
      return true;
    }
    return fail("while parsing a block mapping, did not find expected key", token->start);
  }

  // The node after "?" or ":" in a block mapping; `next` is the state after it.
  bool block_mapping_content(Event& event, State next) {
    Token* token = peek();
    if (token == nullptr) return false;
    // Most content is a scalar without properties: its event needs no state pushed and popped.
    if (token->type == TokenType::Scalar) {
      state_ = next;
      return scalar(event, *token);
    }
    // Indentless sequences are allowed here, so "key:\n- a" with the "-" at the key's column
    // parses as a sequence value. Key, Value or BlockEnd mean the content is empty.
    if (token->type != TokenType::Key && token->type != TokenType::Value && token->type != TokenType::BlockEnd) {
      push_state(next);
      return node(event, true, true);
    }
    state_ = next;
    return empty_scalar(event, indicator_end_);
  }

  bool block_mapping_value(Event& event) {
    Token* token = peek();
    if (token == nullptr) return false;
    if (token->type == TokenType::Value) {
      indicator_end_ = token->end;
      skip();
      return continue_in(State::BlockMappingValueContent, event);
    }
    // A key without ':' (as in "? a\n? b") gets an empty value at the next token.
    state_ = State::BlockMappingKey;
    return empty_scalar(event, token->start);
  }

  // `first` means no ',' is needed: right after '[' or after a ','. A ',' returns to
  // FlowSequenceFirstEntry, so a trailing ',' before ']' is accepted, while ",," reaches node()
  // and fails there.
  bool flow_sequence_entry(Event& event, bool first) {
    Token* token = peek();
    if (token == nullptr) return false;
    if (token->type == TokenType::StreamEnd) return fail("unexpected EOF while parsing a flow sequence", token->start);
    if (token->type != TokenType::FlowSequenceEnd) {
      if (!first) {
        if (token->type != TokenType::FlowEntry) {
          if (token->type == TokenType::StreamEnd) {
            return fail("unexpected EOF while parsing a flow sequence", token->start);
          }
          return fail("while parsing a flow sequence, expected ',' or ']'", token->start);
        }
        skip();
        return continue_in(State::FlowSequenceFirstEntry, event);
      }
      // Key or Value starts a single-pair mapping. Key is consumed; Value is left for the value
      // state, which makes the key empty, as in "[: 1]".
      if (token->type == TokenType::Key || token->type == TokenType::Value) {
        // A single pair "key: value" inside a flow sequence.
        if (!open_collection(token->start)) return false;
        event.type = EventType::MappingStart;
        event.flow = true;
        event.start = event.end = token->start;
        state_ = State::FlowSequenceEntryMappingKey;
        if (token->type == TokenType::Key) skip();
        return true;
      }
      if (token->type != TokenType::FlowSequenceEnd) {
        push_state(State::FlowSequenceEntry);
        return node(event, false, false);
      }
    }
    // ']' closes the sequence and returns to the state pushed before its node.
    state_ = pop_state();
    close_collection();
    event.type = EventType::SequenceEnd;
    event.start = token->start;
    event.end = token->end;
    skip();
    return true;
  }

  bool flow_sequence_entry_mapping_key(Event& event) {
    Token* token = peek();
    if (token == nullptr) return false;
    // The pair's key is empty when ':', ',' or ']' comes first.
    if (token->type != TokenType::Value && token->type != TokenType::FlowEntry &&
        token->type != TokenType::FlowSequenceEnd) {
      push_state(State::FlowSequenceEntryMappingValue);
      return node(event, false, false);
    }
    state_ = State::FlowSequenceEntryMappingValue;
    return empty_scalar(event, token->start);
  }

  bool flow_sequence_entry_mapping_value(Event& event) {
    Token* token = peek();
    if (token == nullptr) return false;
    if (token->type == TokenType::Value) {
      skip();
      return continue_in(State::FlowSequenceEntryMappingValueContent, event);
    }
    // No ':' means the pair's value is empty.
    state_ = State::FlowSequenceEntryMappingEnd;
    return empty_scalar(event, token->start);
  }

  bool flow_sequence_entry_mapping_value_content(Event& event) {
    Token* token = peek();
    if (token == nullptr) return false;
    if (token->type != TokenType::FlowEntry && token->type != TokenType::FlowSequenceEnd) {
      push_state(State::FlowSequenceEntryMappingEnd);
      return node(event, false, false);
    }
    state_ = State::FlowSequenceEntryMappingEnd;
    return empty_scalar(event, token->start);
  }

  // Closes the pair mapping at the next token without consuming it. No pop is needed because the
  // pair was entered by assignment, not push; FlowSequenceEntry then requires ',' or ']'.
  bool flow_sequence_entry_mapping_end(Event& event) {
    Token* token = peek();
    if (token == nullptr) return false;
    state_ = State::FlowSequenceEntry;
    close_collection();
    event.type = EventType::MappingEnd;
    event.start = event.end = token->start;
    return true;
  }

  // Like flow_sequence_entry. An explicit Key reads key content, and a bare ':' gives an empty
  // key. A bare node pushes FlowMappingEmptyValue, so "{a, b}" gives each key an empty value.
  bool flow_mapping_key(Event& event, bool first) {
    Token* token = peek();
    if (token == nullptr) return false;
    if (token->type == TokenType::StreamEnd) return fail("unexpected EOF while parsing a flow mapping", token->start);
    if (token->type != TokenType::FlowMappingEnd) {
      if (!first) {
        if (token->type != TokenType::FlowEntry) {
          if (token->type == TokenType::StreamEnd) {
            return fail("unexpected EOF while parsing a flow mapping", token->start);
          }
          return fail("while parsing a flow mapping, did not find expected ',' or '}'", token->start);
        }
        skip();
        return continue_in(State::FlowMappingFirstKey, event);
      }
      if (token->type == TokenType::Key) {
        skip();
        return continue_in(State::FlowMappingKeyContent, event);
      }
      if (token->type == TokenType::Value) {
        state_ = State::FlowMappingValue;
        return empty_scalar(event, token->start);
      }
      push_state(State::FlowMappingEmptyValue);
      return node(event, false, false);
    }
    // '}' closes the mapping and returns to the state pushed before it.
    state_ = pop_state();
    close_collection();
    event.type = EventType::MappingEnd;
    event.start = token->start;
    event.end = token->end;
    skip();
    return true;
  }

  bool flow_mapping_key_content(Event& event) {
    Token* token = peek();
    if (token == nullptr) return false;
    if (token->type != TokenType::Value && token->type != TokenType::FlowEntry &&
        token->type != TokenType::FlowMappingEnd) {
      push_state(State::FlowMappingValue);
      return node(event, false, false);
    }
    state_ = State::FlowMappingValue;
    return empty_scalar(event, token->start);
  }

  // With `empty` (after a key with no ':'), the value is an empty scalar at the next token, which
  // is not inspected. Otherwise a ':' is consumed before the value content.
  bool flow_mapping_value(Event& event, bool empty) {
    Token* token = peek();
    if (token == nullptr) return false;
    state_ = State::FlowMappingKey;
    if (empty) return empty_scalar(event, token->start);
    if (token->type == TokenType::Value) {
      skip();
      return continue_in(State::FlowMappingValueContent, event);
    }
    return empty_scalar(event, token->start);
  }

  bool flow_mapping_value_content(Event& event) {
    Token* token = peek();
    if (token == nullptr) return false;
    // Set before the branch and also pushed before node(), so the state after the value is
    // FlowMappingKey either way.
    state_ = State::FlowMappingKey;
    if (token->type != TokenType::FlowEntry && token->type != TokenType::FlowMappingEnd) {
      push_state(State::FlowMappingKey);
      return node(event, false, false);
    }
    return empty_scalar(event, token->start);
  }

  // A copy of the options given to reset; comments and max_nesting are read from it.
  ParserOptions options_;
  State state_ = State::StreamStart;
  // Return states for the nodes being parsed; the top is restored when the innermost node
  // completes.
  std::vector<State> states_;
  // Number of collections currently open, capped by max_nesting.
  std::size_t depth_ = 0;
  Mark indicator_end_;  // end of the last "-", "?" or ":" consumed
  // True at stream start and after an explicit "...": a bare document may start.
  bool implicit_document_allowed_ = true;
  // Handle to prefix: a hash lookup, as a document may declare any number of handles.
  std::unordered_map<std::string, std::string, StringHash, std::equal_to<>> tag_directives_;
  // Anchor name to its newest number; cleared at each document end.
  std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> anchors_;
  // The last anchor number given; numbers start at 1, so 0 means no anchor.
  std::uint32_t anchor_count_ = 0;
};

// The constructors build Impl first, then reset it onto the input.
Parser::Parser(std::string_view text, ParserOptions options) : impl_(std::make_unique<Impl>()) {
  reset(text, options);
}

Parser::Parser(InputSource& source, ParserOptions options) : impl_(std::make_unique<Impl>()) {
  reset(source, options);
}

Parser::~Parser() = default;
Parser::Parser(Parser&&) noexcept = default;
Parser& Parser::operator=(Parser&&) noexcept = default;

// The scanner is reset before the parser state, which reset() rebuilds from the same options.
void Parser::reset(std::string_view text, ParserOptions options) {
  impl_->scanner_.reset(text, options);
  impl_->reset(options);
}

void Parser::reset(InputSource& source, ParserOptions options) {
  impl_->scanner_.reset(source, options);
  impl_->reset(options);
}

bool Parser::next(Event& event) { return impl_->next(event); }

// Points at the first recorded error, or null; reset clears it.
const ParseError* Parser::error() const { return impl_->error_ ? &*impl_->error_ : nullptr; }

// True once StreamEnd was delivered or any failure ended the parse.
bool Parser::finished() const { return impl_->finished_; }

std::vector<std::pair<std::string, std::string>> Parser::tag_directives() const { return impl_->tag_directives(); }

std::size_t Parser::retained_bytes() const { return impl_->retained_bytes(); }

}  // namespace velmo::events
