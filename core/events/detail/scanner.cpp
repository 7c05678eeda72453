// The tokenizer: the token queue, simple keys, indentation, indicators,
// directives, anchors and tags. Scalars are scanned in scalar_scanner.cpp.
#include "events/detail/scanner.hpp"

#include <algorithm>
#include <limits>

#include "events/detail/char_class.hpp"

namespace velmo::events::detail {

namespace {

// Sentinel token number. Passed to roll_indent it means "append at the queue's end" rather than
// insert. In release_text it starts the search for the oldest arena sequence still in use.
constexpr std::uint64_t kNoToken = std::numeric_limits<std::uint64_t>::max();
// An implicit key must fit on one line and in this many characters.
constexpr std::size_t kMaxSimpleKeyLength = 1024;

// Writes the code point as four uppercase hex digits, taking four bits at a time from shift 12
// down to 0. For example, cp 0x1B gives "found character U+001B, which YAML text cannot hold".
std::string forbidden_character(std::uint32_t cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "found character U+";
  for (int shift = 12; shift >= 0; shift -= 4) text.push_back(kHex[(cp >> shift) & 0xFU]);
  text += ", which YAML text cannot hold";
  return text;
}

// Accepts only a letter, then letters, digits, '+', '-' or '.', up to a ':'. "tag:x" and "a+b:c"
// pass. "1a:" fails on its first character, and "abc" fails because the loop ends without meeting
// ':'.
bool is_uri_scheme_start(std::string_view uri) {
  // scheme ":" where scheme is a letter, then letters, digits, '+', '-' or '.'
  if (uri.empty() || !is_alnum(static_cast<unsigned char>(uri[0])) || is_digit(static_cast<unsigned char>(uri[0]))) {
    return false;
  }
  for (std::size_t i = 1; i < uri.size(); ++i) {
    const auto c = static_cast<unsigned char>(uri[i]);
    if (c == ':') return true;
    if (!is_alnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

// Scans a whole in-memory text. The overload below reads from a source in chunks of
// options.chunk_size. Both then clear every piece of scanning state.
void Scanner::reset(std::string_view text, const ParserOptions& options) {
  in_.reset(text);
  reset_state(options);
}

void Scanner::reset(InputSource& source, const ParserOptions& options) {
  in_.reset(source, options.chunk_size);
  reset_state(options);
}

// Validates the n bytes ahead of the cursor, starting at offset `from`. Offset `from` itself is
// checked directly. Later offsets jump ahead by find_non_printable_lead, so only possible bad
// leads are decoded. On a bad character the cursor is moved onto it, so the error mark points at
// that character.
bool Scanner::check_printable_from(std::size_t from, std::size_t n) {
  for (std::size_t i = from;; ++i) {
    if (i != from) i += find_non_printable_lead(in_.cur() + i, n - i, in_.lim());
    if (i >= n) return true;
    // (a look past the window may move it: cur() is read again above)
    const std::uint32_t cp = non_printable(in_.peek(i), in_.peek(i + 1), in_.peek(i + 2));
    // Printable here: step past this byte and search on from the next one.
    if (cp == 0) continue;
    in_.skip(i);
    // A byte order mark gets its own message rather than the generic forbidden-character one.
    if (cp == 0xFEFF) return fail("found a byte order mark inside a document", in_.mark());
    return fail(forbidden_character(cp), in_.mark());
  }
}

bool Scanner::fail_control(unsigned c) { return fail(forbidden_character(c), in_.mark()); }

// Called with a byte order mark at the cursor, so scanning starts at offset 3, just past its UTF-8
// bytes. The mark may open a document only if blank or comment lines lead to a '%' directive or a
// "---" marker. Any other content, or the end of input (peek gives 0, which is not a break),
// answers false. Inside a document prefix the mark is always accepted.
bool Scanner::bom_opens_document() {
  if (document_prefix_) return true;
  // Comment and blank lines may stand between the mark and the "---" or directive line.
  std::size_t k = 3;
  for (;;) {
    unsigned c = in_.peek(k);
    if (c == '%' || (c == '-' && in_.peek(k + 1) == '-' && in_.peek(k + 2) == '-' && is_blankz(in_.peek(k + 3)))) {
      return true;
    }
    while (is_blank(c)) c = in_.peek(++k);
    if (c == '#') {
      while (c != 0 && !is_break(c)) c = in_.peek(++k);
    }
    if (!is_break(c)) return false;
    // A CRLF pair counts as one line break.
    k += c == '\r' && in_.peek(k + 1) == '\n' ? 2 : 1;
  }
}

// Starts with one SimpleKey slot for the block level; each flow level pushes another. indent_ -1
// means content at column 0 still rolls a new block level. document_prefix_ starts true, so a byte
// order mark may appear before the first document.
void Scanner::reset_state(const ParserOptions& options) {
  tokens_.clear();
  head_ = 0;
  token_available_ = false;
  tokens_parsed_ = 0;
  comments_.clear();
  comment_head_ = 0;
  comments_enabled_ = options.comments;
  max_nesting_ = options.max_nesting;
  stream_start_produced_ = false;
  stream_end_produced_ = false;
  indent_ = -1;
  indents_.clear();
  flow_level_ = 0;
  flow_kinds_.clear();
  simple_key_allowed_ = false;
  simple_keys_.assign(1, SimpleKey{});
  key_refs_.clear();
  key_refs_head_ = 0;
  content_on_line_ = false;
  tab_before_token_ = false;
  space_before_token_ = false;
  json_node_before_ = false;
  document_prefix_ = true;
  line_indent_ = 0;
  error_.reset();
  arena_.release_all();
}

// Token and comment text lives in the arena. Each entry records the arena sequence that was
// current when it was made. With nothing left to hand out, every block is freed. Otherwise the
// method frees only blocks older than the earliest sequence among the unconsumed head token and
// head comment. With fewer than two blocks, it frees nothing.
void Scanner::release_text() {
  const bool tokens_left = head_ < tokens_.size();
  const bool comments_left = comment_head_ < comments_.size();
  if (!tokens_left && !comments_left) {
    arena_.release_all();
    return;
  }
  if (arena_.blocks() < 2) return;
  std::uint64_t live = kNoToken;
  if (tokens_left) live = tokens_[head_].arena_seq;
  if (comments_left) live = std::min(live, comments_[comment_head_].arena_seq);
  arena_.release_before(live);
}

// ---------------------------------------------------------------------------
// Token queue

Token& Scanner::insert_token(std::uint64_t number, TokenType type, const Mark& start, const Mark& end) {
  // Token numbers are absolute, and tokens_parsed_ is the number of the token at head_. For
  // example, head_ 2, tokens_parsed_ 10 and number 11 give index 3.
  const std::size_t pos = head_ + static_cast<std::size_t>(number - tokens_parsed_);
  // The inserted token takes the sequence of the token it displaces, so release_text keeps that
  // older text alive as long as the new token.
  const std::uint64_t seq = pos < tokens_.size() ? tokens_[pos].arena_seq : arena_.current_seq();
  // Comments queued before a later token move back by one number. A comment whose number equals
  // `number` stays ahead of the new token.
  for (std::size_t i = comment_head_; i < comments_.size(); ++i) {
    if (comments_[i].before_token > number) ++comments_[i].before_token;
  }
  if (pos >= tokens_.size()) return tokens_.emplace_back(type, start, end, seq);
  // Shift the tail up by one and fill the gap field by field (no temporary token).
  tokens_.push_back(tokens_.back());
  std::copy_backward(tokens_.begin() + static_cast<std::ptrdiff_t>(pos), tokens_.end() - 2, tokens_.end() - 1);
  Token& token = tokens_[pos];
  token.type = type;
  token.style = ScalarStyle::Plain;
  token.chomping = Chomping::Clip;
  token.major = token.minor = 0;
  token.value = {};
  token.extra = {};
  token.arena_seq = seq;
  token.start = start;
  token.end = end;
  return token;
}

// Fetches until the queue is non-empty and its head token can no longer gain a KEY (and possibly a
// BlockMappingStart) in front of it. key_refs_ is a FIFO of saved keys ordered by token number.
// Entries that are invalid or stale are dropped on the way. A stale required key is an error. The
// first live entry blocks handing out tokens only when it refers to the head token itself.
bool Scanner::fetch_more_tokens() {
  for (;;) {
    // More tokens are needed while the head token may still turn out to
    // start a simple key (a KEY token would then go before it).
    if (head_ != tokens_.size()) {
      bool need = false;
      while (key_refs_head_ < key_refs_.size()) {
        const KeyRef ref = key_refs_[key_refs_head_];
        if (key_valid(ref)) {
          SimpleKey& key = simple_keys_[ref.level];
          if (!is_stale(key, ref.level)) {
            need = ref.token_number == tokens_parsed_;
            break;
          }
          if (key.required) return fail("simple key expected ':'", key.mark);
          key.possible = false;
        }
        ++key_refs_head_;
      }
      if (key_refs_head_ == key_refs_.size()) {
        key_refs_.clear();
        key_refs_head_ = 0;
      } else if (key_refs_head_ >= 64 && key_refs_head_ * 2 >= key_refs_.size()) {  // amortised
        key_refs_.erase(key_refs_.begin(), key_refs_.begin() + static_cast<std::ptrdiff_t>(key_refs_head_));
        key_refs_head_ = 0;
      }
      if (!need) break;
    }
    // After StreamEnd nothing more can be scanned, so a key still waiting at this point ends the
    // stream early.
    if (stream_end_produced_) return fail("unexpected eof", in_.mark());
    if (!fetch_next_token()) return false;
  }
  token_available_ = true;
  return true;
}

// ---------------------------------------------------------------------------
// Simple keys and indentation

// A key can no longer be completed once the scanner has left its line (in
// block context and flow sequences) or gone too far past it.
bool Scanner::is_stale(const SimpleKey& key, std::size_t level) const {
  // For example, a key marked at index 100 is stale once the scanner passes index 1124. It is not
  // stale while still on its own line. Only when the innermost flow collection at that level is a
  // mapping may the key span lines.
  if (in_.index() > key.mark.index + kMaxSimpleKeyLength) return true;
  if (key.mark.line == in_.line()) return false;
  const bool multiline_ok = level > 0 && flow_kinds_[level - 1] == '{';
  return !multiline_ok;
}

// When no simple key may start here, the method does nothing. The key is required in block context
// when the token sits exactly at the current indent column: such a token must be a key, so a
// missing ':' is an error. remove_simple_key runs first, so abandoning an earlier required key at
// this level is reported. The recorded number is that of the token about to be pushed. The ref
// makes fetch_more_tokens hold that token back.
bool Scanner::save_simple_key() {
  if (!simple_key_allowed_) return true;
  const bool required = !in_flow() && indent_ == static_cast<long>(in_.column());
  if (!remove_simple_key()) return false;
  SimpleKey& key = simple_keys_.back();
  key.possible = true;
  key.required = required;
  key.tab_before = tab_before_token_;
  key.token_number = tokens_parsed_ + (tokens_.size() - head_);
  key.mark = in_.mark();
  key_refs_.push_back(KeyRef{flow_level_, key.token_number});
  return true;
}

// Only the innermost level's key is dropped. A pending required key cannot be dropped silently.
bool Scanner::remove_simple_key() {
  SimpleKey& key = simple_keys_.back();
  if (key.possible && key.required) return fail("simple key expected ':'", key.mark);
  key.possible = false;
  return true;
}

// Opens a block collection only in block context and only when the column is deeper than the
// current indent. With kNoToken the start token is appended. Otherwise it is inserted at the given
// number, ahead of a key's first token. The depth of indents_ is limited by max_nesting_.
bool Scanner::roll_indent(std::size_t column, std::uint64_t number, TokenType type, const Mark& mark,
                          bool tab_before) {
  if (in_flow()) return true;
  if (indent_ >= static_cast<long>(column)) return true;
  if (tab_before) return fail("tabs disallowed within this context (block indentation)", mark);
  if (indents_.size() >= max_nesting_) return fail("recursion limit exceeded", mark);
  indents_.push_back(indent_);
  indent_ = static_cast<long>(column);
  if (number == kNoToken) {
    push_token(type, mark, mark);
  } else {
    insert_token(number, type, mark, mark);
  }
  return true;
}

// Emits one BlockEnd for each level deeper than the column. Column -1 closes every block level,
// down to the initial indent of -1.
void Scanner::unroll_indent(long column) {
  if (in_flow()) return;
  while (indent_ > column) {
    const Mark mark = in_.mark();
    push_token(TokenType::BlockEnd, mark, mark);
    indent_ = indents_.back();
    indents_.pop_back();
  }
}

// ---------------------------------------------------------------------------
// Dispatch

bool Scanner::is_document_marker() {
  // Matches "---" or "..." followed by a blank, a break or the end of input. For example, "---x"
  // is not a marker.
  const unsigned c = in_.peek();
  return (c == '-' || c == '.') && in_.peek(1) == c && in_.peek(2) == c && is_blankz(in_.peek(3));
}

// The first call only emits StreamStart, skipping a leading byte order mark, and allows a simple
// key at the start.
bool Scanner::fetch_next_token() {
  if (!stream_start_produced_) {
    stream_start_produced_ = true;
    simple_key_allowed_ = true;
    if (is_bom()) in_.skip_bom();
    const Mark mark = in_.mark();
    push_token(TokenType::StreamStart, mark, mark);
    return true;
  }
  if (!scan_to_next_token()) return false;
  document_prefix_ = false;  // fetch_document_indicator sets it again after "..."
  const std::size_t column = in_.column();
  // Block levels deeper than the new token's column are closed before the token is fetched, so
  // their BlockEnd tokens come first.
  unroll_indent(static_cast<long>(column));

  const unsigned c = in_.peek();
  // A 0 byte ends the stream only at the real end of input. A NUL inside the text reaches the
  // control-character error instead.
  if (c == 0 && in_.at_end()) return fetch_stream_end();
  const bool first_on_line = !content_on_line_;
  content_on_line_ = true;
  const bool after_json_node = json_node_before_;
  json_node_before_ = false;

  // Directives and document markers are recognised only at column 0.
  if (column == 0) {
    if (c == '%') return fetch_directive();
    if (is_document_marker()) {
      return fetch_document_indicator(c == '-' ? TokenType::DocumentStart : TokenType::DocumentEnd);
    }
  }
  // A flow collection's continuation line must be indented more than the enclosing block. With
  // indent_ 0, a line of a flow sequence starting at column 0 (line_indent_ 0) fails.
  if (in_flow() && first_on_line && static_cast<long>(line_indent_) <= indent_) {
    return fail("invalid indentation in flow construct", in_.mark());
  }

  const unsigned next = in_.peek(1);
  switch (c) {
    case '[': return fetch_flow_collection_start(TokenType::FlowSequenceStart);
    case '{': return fetch_flow_collection_start(TokenType::FlowMappingStart);
    case ']': return fetch_flow_collection_end(TokenType::FlowSequenceEnd);
    case '}': return fetch_flow_collection_end(TokenType::FlowMappingEnd);
    case ',': return fetch_flow_entry();
    case '*': return fetch_anchor(TokenType::Alias);
    case '&': return fetch_anchor(TokenType::Anchor);
    case '!': return fetch_tag();
    case '\'': return fetch_flow_scalar(true);
    case '"': return fetch_flow_scalar(false);
    case '|':
    case '>':
      if (!in_flow()) return fetch_block_scalar(c == '|');
      break;
    case '-':
      if (is_blankz(next)) return fetch_block_entry();
      // In flow context, "-" followed by ',', '[', ']', '{' or '}' cannot begin a plain scalar.
      if (in_flow() && is_flow_indicator(next)) {
        return fail("plain scalar cannot start with '-' followed by ,[]{}", in_.mark());
      }
      return fetch_plain_scalar();
    case '?':
      if (is_blankz(next)) return fetch_key();
      // Breaking out of the switch leads to the "unexpected character" error below.
      if (in_flow() && is_flow_indicator(next)) break;
      return fetch_plain_scalar();
    case ':':
      // In flow context, ':' is a value indicator even without a following blank when a flow
      // indicator follows it. It is also one right after a node that set json_node_before_, as a
      // closing ']' or '}' does. For example, in "{[a]:b}" the ':' is a value.
      if (is_blankz(next) || (in_flow() && (is_flow_indicator(next) || after_json_node))) {
        return fetch_value();
      }
      if (in_flow() && is_flow_indicator(next)) break;
      return fetch_plain_scalar();
    case '#':
      return fail("comments must be separated from other tokens by whitespace", in_.mark());
    case '%':
    case '@':
    case '`':
      break;
    default:
      if (c > 0x20) return fetch_plain_scalar();
      return fail_control(c);  // white space and breaks are passed by now: a control character
  }
  // A UTF-8 lead byte at or above 0xC0 pulls in its continuation bytes (1, 2 or 3), so the message
  // shows the whole character.
  std::string shown(1, static_cast<char>(c));
  if (c >= 0xC0) {
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    for (std::size_t i = 1; i < len; ++i) shown.push_back(static_cast<char>(in_.peek(i)));
  }
  return fail("unexpected character: `" + shown + "'", in_.mark());
}

// Skips spaces, tabs, comments and line breaks up to the next token. `separated` tracks whether
// white space precedes a '#'. The start of a line counts as separated. line_indent_ counts leading
// spaces only until a tab or content appears.
bool Scanner::scan_to_next_token() {
  tab_before_token_ = false;
  bool separated = !content_on_line_ || space_before_token_;
  space_before_token_ = false;
  for (;;) {
    for (;;) {
      const unsigned c = in_.peek();
      if (c == ' ') {
        const std::size_t n = space_run(in_.cur(), in_.lim());
        if (!content_on_line_ && !tab_before_token_) line_indent_ += n;
        in_.skip_ascii(n);
        separated = true;
      } else if (c == '\t') {
        if (!in_flow() && !content_on_line_) {
          // A tab at the start of a line may only precede a comment, a
          // blank line, or content indented past the current block.
          std::size_t k = 1;
          while (is_blank(in_.peek(k))) ++k;
          const unsigned after = in_.peek(k);
          // The column checked is the tab's own. With indent_ 2, a tab at column 0 followed by
          // content fails, while a tab at column 4 is allowed.
          if (after != '#' && !is_break(after) && after != 0 && static_cast<long>(in_.column()) <= indent_) {
            return fail("tab cannot be used as indentation", in_.mark());
          }
          // The whole run is checked: pass it at once (one look per run, not per tab).
          tab_before_token_ = true;
          separated = true;
          in_.skip_ascii(k);
          continue;
        }
        tab_before_token_ = true;
        separated = true;
        in_.skip_ascii(1);
      } else if (c == 0xEF && is_bom()) {
        // A byte order mark is accepted only at column 0 of a line with no content, and only when
        // it opens a document.
        if (content_on_line_ || in_.column() != 0 || !bom_opens_document()) {
          return fail("found a byte order mark inside a document", in_.mark());
        }
        in_.skip_bom();
      } else {
        break;
      }
    }
    unsigned c = in_.peek();
    if (c == '#') {
      if (!separated) return fail("comments must be separated from other tokens by whitespace", in_.mark());
      if (!scan_comment()) return false;
      c = in_.peek();
    }
    // Stops at content. A break ends the line: in block context a new line may start a simple key,
    // and the indent count starts over.
    if (!is_break(c)) return true;
    in_.skip_break();
    if (!in_flow()) simple_key_allowed_ = true;
    content_on_line_ = false;
    line_indent_ = 0;
    tab_before_token_ = false;
    separated = true;
  }
}

// Consumes the comment even when comments are disabled; its text is kept only when they are
// enabled. The stored text leaves out the '#' and the line break. The comment is attached to the
// number of the next token to be pushed. It is marked inline when content came earlier on its
// line.
bool Scanner::scan_comment() {
  const Mark start = in_.mark();
  in_.skip_ascii(1);
  TextBuilder text(arena_, !in_.incremental());
  for (;;) {
    bool non_ascii = false;
    // run_length stops at a byte of 0x1F or below, or at the end of the window. It reports whether
    // it passed non-ASCII bytes, which then get the full printable check.
    const std::size_t n = run_length<0x1F>(in_.cur(), in_.lim(), non_ascii);
    if (non_ascii && !check_printable(n)) return false;
    if (n != 0) {
      if (comments_enabled_) text.append(in_.cur(), n);
      in_.skip(n);
    }
    const unsigned c = in_.peek();
    if (is_break(c) || (c == 0 && in_.at_end())) break;
    if (c > 0x1F) continue;  // the run ended with the input window
    // A tab is the only control character allowed inside a comment.
    if (c != '\t') return fail_control(c);
    if (comments_enabled_) text.append(in_.cur(), 1);
    in_.skip_ascii(1);
  }
  if (comments_enabled_) {
    CommentToken& comment = comments_.emplace_back();
    comment.text = text.finish();
    comment.inline_comment = content_on_line_;
    comment.before_token = tokens_parsed_ + (tokens_.size() - head_);
    comment.arena_seq = arena_.current_seq();
    comment.start = start;
    comment.end = in_.mark();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Indicators

bool Scanner::fetch_stream_end() {
  // Closes every block level and rejects any pending required key at every flow level. StreamEnd
  // is then pushed, and no more tokens can be fetched.
  if (in_.column() != 0) content_on_line_ = false;
  unroll_indent(-1);
  // No key can be completed any more, at any flow level.
  for (SimpleKey& key : simple_keys_) {
    if (key.possible && key.required) return fail("simple key expected ':'", key.mark);
    key.possible = false;
  }
  simple_key_allowed_ = false;
  const Mark mark = in_.mark();
  push_token(TokenType::StreamEnd, mark, mark);
  stream_end_produced_ = true;
  return true;
}

// Validates what follows a directive's arguments: optional blanks, then an optional comment, which
// needs a blank before it. The line must end after that. The line break itself is left for
// scan_to_next_token.
bool Scanner::scan_directive_trailer() {
  bool blanks = false;
  while (is_blank(in_.peek())) {
    in_.skip_ascii(1);
    blanks = true;
  }
  if (in_.peek() == '#') {
    if (!blanks) return fail("comments must be separated from other tokens by whitespace", in_.mark());
    if (!scan_comment()) return false;
  }
  const unsigned c = in_.peek();
  if (!is_break(c) && !(c == 0 && in_.at_end())) {
    return fail("while scanning a directive, did not find expected comment or line break", in_.mark());
  }
  return true;
}

// A directive closes every block level and drops the pending key. The name is a run of word
// characters, and a blank, a break or the end of input must follow it.
bool Scanner::fetch_directive() {
  unroll_indent(-1);
  if (!remove_simple_key()) return false;
  simple_key_allowed_ = false;
  const Mark start = in_.mark();
  in_.skip_ascii(1);
  std::size_t len = 0;
  while (is_word(in_.peek(len))) ++len;
  if (len == 0) return fail("while scanning a directive, could not find expected directive name", start);
  if (!is_blankz(in_.peek(len))) {
    return fail("while scanning a directive, found unexpected non-alphabetical character", in_.mark());
  }
  const std::string_view name(in_.cur(), len);
  const bool is_yaml = name == "YAML";
  const bool is_tag = name == "TAG";
  in_.skip_ascii(len);

  if (is_yaml) {
    while (is_blank(in_.peek())) in_.skip_ascii(1);
    std::uint32_t numbers[2] = {0, 0};
    for (int part = 0; part < 2; ++part) {
      if (part == 1) {
        if (in_.peek() != '.') {
          return fail("while scanning a YAML directive, did not find expected digit or '.' character", in_.mark());
        }
        in_.skip_ascii(1);
      }
      std::size_t digits = 0;
      while (is_digit(in_.peek())) {
        // At most 9 digits per number, so 999999999 still fits in uint32_t. For example, "%YAML
        // 1.2" gives major 1 and minor 2. "%YAML 1" fails at the missing '.'.
        if (++digits > 9) return fail("while scanning a YAML directive, found extremely long version number", start);
        numbers[part] = numbers[part] * 10 + (in_.peek() - '0');
        in_.skip_ascii(1);
      }
      if (digits == 0) return fail("while scanning a YAML directive, did not find expected version number", in_.mark());
    }
    if (!is_blankz(in_.peek())) {
      return fail("while scanning a YAML directive, did not find expected digit or '.' character", in_.mark());
    }
    if (numbers[0] != 1) return fail("unsupported YAML major version", start);
    // The end mark is taken before the trailer, so the token's span excludes any trailing comment.
    // That comment is queued ahead of this directive's number, because the token is pushed after
    // it.
    const Mark end = in_.mark();
    if (!scan_directive_trailer()) return false;
    Token& token = push_token(TokenType::VersionDirective, start, end);
    token.major = numbers[0];
    token.minor = numbers[1];
    return true;
  }

  if (is_tag) {
    while (is_blank(in_.peek())) in_.skip_ascii(1);
    std::string_view handle;
    if (!scan_tag_handle(true, handle, start)) return false;
    if (!is_blank(in_.peek())) return fail("while scanning TAG, did not find expected whitespace or line break", in_.mark());
    while (is_blank(in_.peek())) in_.skip_ascii(1);
    // The prefix is scanned with shorthand false, so %XX escapes are checked but kept as written.
    // The token carries the handle in value and the prefix in extra.
    TextBuilder prefix(arena_, !in_.incremental());
    if (!scan_tag_uri(false, prefix)) return false;
    if (prefix.empty()) return fail("while parsing a tag, did not find expected tag URI", in_.mark());
    if (!is_blankz(in_.peek())) return fail("while scanning TAG, did not find expected whitespace or line break", in_.mark());
    const Mark end = in_.mark();
    const std::string_view prefix_text = prefix.finish();
    if (!scan_directive_trailer()) return false;
    Token& token = push_token(TokenType::TagDirective, start, end);
    token.value = handle;
    token.extra = prefix_text;
    return true;
  }

  // Reserved directives are ignored, but the parser sees that one stood there.
  for (;;) {
    bool non_ascii = false;
    const std::size_t n = run_length<0x1F>(in_.cur(), in_.lim(), non_ascii);
    if (non_ascii && !check_printable(n)) return false;
    in_.skip(n);
    const unsigned c = in_.peek();
    if (is_break(c) || (c == 0 && in_.at_end())) break;
    if (c > 0x1F) continue;  // the run ended with the input window
    if (c != '\t') return fail_control(c);
    in_.skip_ascii(1);
  }
  push_token(TokenType::ReservedDirective, start, in_.mark());
  return true;
}

// Closes every block level and drops the pending key. After "...", only blanks may follow, then a
// break, the end of input, or a comment after at least one blank. "... # x" passes, while "...#x"
// and "... x" fail. After "...", a byte order mark may open the next document.
bool Scanner::fetch_document_indicator(TokenType type) {
  unroll_indent(-1);
  if (!remove_simple_key()) return false;
  simple_key_allowed_ = false;
  const Mark start = in_.mark();
  in_.skip_ascii(3);
  const Mark end = in_.mark();
  if (type == TokenType::DocumentEnd) {
    std::size_t k = 0;
    while (is_blank(in_.peek(k))) ++k;
    const unsigned c = in_.peek(k);
    if (!is_break(c) && c != 0 && !(c == '#' && k > 0)) {
      return fail("invalid content after document end marker", end);
    }
  }
  push_token(type, start, end);
  if (type == TokenType::DocumentEnd) document_prefix_ = true;
  return true;
}

// The key is saved before the level changes, because a flow collection can itself be a simple key,
// as in "[a]: b". Each flow level gets a fresh SimpleKey slot, and a kind ('[' or '{') that
// is_stale reads. Depth is limited by max_nesting_.
bool Scanner::fetch_flow_collection_start(TokenType type) {
  if (!save_simple_key()) return false;
  if (flow_level_ >= max_nesting_) return fail("recursion limit exceeded", in_.mark());
  ++flow_level_;
  simple_keys_.emplace_back();
  flow_kinds_.push_back(type == TokenType::FlowSequenceStart ? '[' : '{');
  simple_key_allowed_ = true;
  const Mark start = in_.mark();
  in_.skip_ascii(1);
  push_token(type, start, in_.mark());
  return true;
}

// The inner level's key is removed before the level is popped. A closing bracket at flow level 0
// still emits its token but pops nothing. It also sets json_node_before_, so a directly following
// ':' is taken as a value.
bool Scanner::fetch_flow_collection_end(TokenType type) {
  if (!remove_simple_key()) return false;
  if (flow_level_ > 0) {
    --flow_level_;
    simple_keys_.pop_back();
    flow_kinds_.pop_back();
  }
  simple_key_allowed_ = false;
  const Mark start = in_.mark();
  in_.skip_ascii(1);
  push_token(type, start, in_.mark());
  json_node_before_ = true;
  return true;
}

// After ',', a new entry may begin with a simple key.
bool Scanner::fetch_flow_entry() {
  if (!remove_simple_key()) return false;
  simple_key_allowed_ = true;
  const Mark start = in_.mark();
  in_.skip_ascii(1);
  push_token(TokenType::FlowEntry, start, in_.mark());
  return true;
}

// '-' is a block entry only in block context and where a simple key may start. A
// BlockSequenceStart opens when the dash is deeper than the current indent.
bool Scanner::fetch_block_entry() {
  const Mark start = in_.mark();
  if (in_flow()) return fail("block sequence entries are not allowed in this context", start);
  if (!simple_key_allowed_) return fail("block sequence entries are not allowed in this context", start);
  if (!roll_indent(in_.column(), kNoToken, TokenType::BlockSequenceStart, start, tab_before_token_)) return false;
  if (!remove_simple_key()) return false;
  simple_key_allowed_ = true;
  in_.skip_ascii(1);
  push_token(TokenType::BlockEntry, start, in_.mark());
  return true;
}

// An explicit '?' key. In block context it may need a new BlockMappingStart at its column. In flow
// context it is taken as it stands. Simple keys may follow it only in block context.
bool Scanner::fetch_key() {
  const Mark start = in_.mark();
  if (!in_flow()) {
    if (!simple_key_allowed_) return fail("mapping keys are not allowed in this context", start);
    if (!roll_indent(in_.column(), kNoToken, TokenType::BlockMappingStart, start, tab_before_token_)) return false;
  }
  if (!remove_simple_key()) return false;
  simple_key_allowed_ = !in_flow();
  in_.skip_ascii(1);
  push_token(TokenType::Key, start, in_.mark());
  return true;
}

// Decides early, in block context, whether the scalar about to be pushed is a simple key. This
// applies only to a key saved at that scalar's own token number. On the key's line, after spaces:
// ':' plus a blank or end gives Key, with `spaces` set to the spaces skipped. A comment, break or
// end gives NotKey. Anything else stays Undecided. A scalar that ended on another line is NotKey.
// A settled key is cleared and its ref popped, so fetch_more_tokens stops holding the scalar back.
Scanner::ScalarKey Scanner::settle_scalar_key(std::size_t& spaces) {
  if (in_flow()) return ScalarKey::Undecided;
  SimpleKey& key = simple_keys_.back();
  // Only a key saved at this very scalar (not at an anchor or tag before it).
  if (!key.possible || key.token_number != tokens_parsed_ + (tokens_.size() - head_)) return ScalarKey::Undecided;
  ScalarKey settled = ScalarKey::NotKey;
  if (key.mark.line == in_.line()) {
    std::size_t k = 0;
    while (in_.peek(k) == ' ') ++k;
    const unsigned c = in_.peek(k);
    if (c == ':' && is_blankz(in_.peek(k + 1))) {
      // A ':' past the key length limit is left to the queue's normal handling.
      if (in_.index() + k > key.mark.index + kMaxSimpleKeyLength) return ScalarKey::Undecided;
      spaces = k;
      settled = ScalarKey::Key;
    } else if (c != '#' && !is_break(c) && !(c == 0 && in_.at_end())) {
      // ('#' here always starts a comment: a scalar stops before it only after white space.)
      return ScalarKey::Undecided;
    }
  }
  // A key that would be required is left to the queue, which reports it where it always has.
  if (settled == ScalarKey::NotKey && key.required) return ScalarKey::Undecided;
  key.possible = false;
  if (!key_refs_.empty() && key_refs_.back().token_number == key.token_number) key_refs_.pop_back();
  return settled;
}

// Appends BlockMappingStart (when the key is deeper than the indent) and then Key at the key's
// mark. These precede the scalar only if the scalar is pushed after this call.
bool Scanner::open_scalar_key() {
  const SimpleKey& key = simple_keys_.back();
  if (!roll_indent(key.mark.column, kNoToken, TokenType::BlockMappingStart, key.mark, key.tab_before)) return false;
  push_token(TokenType::Key, key.mark, key.mark);
  return true;
}

// Skips the spaces settle_scalar_key counted, then the ':' itself. It clears the flags that
// scan_to_next_token and fetch_value would reset, and pushes Value directly.
void Scanner::fetch_key_value(std::size_t spaces) {
  // What scanning up to the ':' and fetching it as a value would have done.
  in_.skip_ascii(spaces);
  tab_before_token_ = false;
  space_before_token_ = false;
  json_node_before_ = false;
  simple_key_allowed_ = false;  // a simple key cannot follow another on the same line
  const Mark start = in_.mark();
  in_.skip_ascii(1);
  push_token(TokenType::Value, start, in_.mark());
}

// A pending key that has gone stale at this level is dropped, or reported when it is required.
bool Scanner::fetch_value() {
  const Mark start = in_.mark();
  SimpleKey& key = simple_keys_.back();
  if (key.possible && is_stale(key, flow_level_)) {
    if (key.required) return fail("simple key expected ':'", key.mark);
    key.possible = false;
  }
  if (key.possible) {
    const SimpleKey saved = key;
    key.possible = false;
    // The Key is inserted first, and BlockMappingStart is inserted at the same number, so it lands
    // before the Key. Example: the queue [Scalar#5] becomes [Key#5, Scalar#6] and then
    // [BlockMappingStart#5, Key#6, Scalar#7].
    insert_token(saved.token_number, TokenType::Key, saved.mark, saved.mark);
    if (!roll_indent(saved.mark.column, saved.token_number, TokenType::BlockMappingStart, saved.mark,
                     saved.tab_before)) {
      return false;
    }
    // A simple key cannot follow another simple key on the same line.
    simple_key_allowed_ = false;
  } else {
    // Without a pending key, block context accepts ':' only where a simple key could start, as
    // with ": x" at the start of a line. That case maps an empty key.
    if (!in_flow()) {
      if (!simple_key_allowed_) return fail("mapping values are not allowed in this context", start);
      if (!roll_indent(in_.column(), kNoToken, TokenType::BlockMappingStart, start, tab_before_token_)) return false;
    }
    simple_key_allowed_ = !in_flow();
  }
  in_.skip_ascii(1);
  push_token(TokenType::Value, start, in_.mark());
  return true;
}

// ---------------------------------------------------------------------------
// Anchors, aliases and tags

bool Scanner::fetch_anchor(TokenType type) {
  if (!save_simple_key()) return false;
  simple_key_allowed_ = false;
  const Mark start = in_.mark();
  in_.skip_ascii(1);
  TextBuilder name(arena_, !in_.incremental());
  for (;;) {
    bool non_ascii = false;
    const std::size_t n = run_length<0x20, ',', '[', ']', '{', '}'>(in_.cur(), in_.lim(), non_ascii);
    if (non_ascii && !check_printable(n)) return false;
    if (n != 0) {
      name.append(in_.cur(), n);
      in_.skip(n);
    }
    const unsigned c = in_.peek();
    if (is_blankz(c) || is_flow_indicator(c)) break;
    if (c < 0x20) return fail_control(c);  // else the run ended with the input window
  }
  if (name.empty()) {
    return fail("while scanning an anchor or alias, did not find expected alphabetic or numeric character", start);
  }
  Token& token = push_token(type, start, in_.mark());
  token.value = name.finish();
  return true;
}

// Accepts "!", "!!" or "!word!". "!word" without a closing '!' fails with the tag-directive
// message whether or not `directive` is set. The handle text is copied into the arena before the
// cursor moves past it.
bool Scanner::scan_tag_handle(bool directive, std::string_view& handle, const Mark& start) {
  if (in_.peek() != '!') {
    return fail(directive ? "while parsing a tag directive, did not find expected '!'"
                          : "while scanning a tag, did not find expected '!'",
                start);
  }
  std::size_t len = 1;
  while (is_word(in_.peek(len))) ++len;
  if (in_.peek(len) == '!') {
    ++len;
  } else if (len != 1) {
    return fail("while parsing a tag directive, did not find expected '!'", in_.mark());
  }
  TextBuilder text(arena_, !in_.incremental());
  text.append(in_.cur(), len);
  in_.skip_ascii(len);
  handle = text.finish();
  return true;
}

bool Scanner::scan_tag_uri(bool shorthand, TextBuilder& text) {
  for (;;) {
    const unsigned c = in_.peek();
    // In a shorthand suffix, %XX is decoded into one byte. For example, "%21" adds '!'. Hex digits
    // are required after '%'.
    if (c == '%' && shorthand) {
      if (!is_hex(in_.peek(1)) || !is_hex(in_.peek(2))) {
        return fail("while parsing a tag, found an invalid escape sequence", in_.mark());
      }
      text.push(static_cast<char>(hex_value(in_.peek(1)) * 16 + hex_value(in_.peek(2))));
      in_.skip_ascii(3);
    } else if (c == '%') {
      // kept as written, but it must be an escape
      if (!is_hex(in_.peek(1)) || !is_hex(in_.peek(2))) {
        return fail("while parsing a tag, found an invalid escape sequence", in_.mark());
      }
      text.append(in_.cur(), 3);
      in_.skip_ascii(3);
    } else if (is_uri_char(c, shorthand)) {
      text.append(in_.cur(), 1);
      in_.skip_ascii(1);
    } else {
      // Stops at the first character that is not a URI character, without consuming it. The caller
      // checks what ends the URI.
      return true;
    }
  }
}

// Reads three forms. "!<uri>" is verbatim and leaves the handle empty. "!handle!suffix" uses a
// named handle. "!suffix" uses handle "!". A tag can begin a simple key, so the key is saved
// first. The token carries the suffix in value and the handle in extra.
bool Scanner::fetch_tag() {
  if (!save_simple_key()) return false;
  simple_key_allowed_ = false;
  const Mark start = in_.mark();
  std::string_view handle;
  std::string_view suffix;
  if (in_.peek(1) == '<') {
    in_.skip_ascii(2);
    TextBuilder text(arena_, !in_.incremental());
    if (!scan_tag_uri(false, text)) return false;
    if (in_.peek() != '>') return fail("while scanning a verbatim tag, did not find the expected '>'", in_.mark());
    if (text.empty()) return fail("while parsing a tag, did not find expected tag URI", in_.mark());
    suffix = text.finish();
    // A local tag ("!" and a name) or a URI, which starts with its scheme.
    if (suffix[0] == '!' ? suffix.size() == 1 : !is_uri_scheme_start(suffix)) {
      return fail("while scanning a verbatim tag, found neither a local tag nor a URI", start);
    }
    in_.skip_ascii(1);
  } else {
    // The word is measured first, to see whether a second '!' makes it a named handle.
    std::size_t len = 1;
    while (is_word(in_.peek(len))) ++len;
    if (in_.peek(len) == '!') {
      if (!scan_tag_handle(false, handle, start)) return false;
    } else {
      handle = "!";
      in_.skip_ascii(1);
    }
    TextBuilder text(arena_, !in_.incremental());
    if (!scan_tag_uri(true, text)) return false;
    // An empty suffix is allowed only with handle "!", which is the bare non-specific "!" tag.
    // "!!" alone fails.
    if (text.empty() && handle != "!") return fail("while parsing a tag, did not find expected tag URI", in_.mark());
    suffix = text.finish();
  }
  const unsigned c = in_.peek();
  // A tag must be followed by a blank, a break or the end of input. In flow context, a flow
  // indicator may also follow.
  if (!is_blankz(c) && !(in_flow() && is_flow_indicator(c))) {
    return fail("while scanning a tag, did not find expected whitespace or line break", in_.mark());
  }
  Token& token = push_token(TokenType::Tag, start, in_.mark());
  token.value = suffix;
  token.extra = handle;
  return true;
}

}  // namespace velmo::events::detail
