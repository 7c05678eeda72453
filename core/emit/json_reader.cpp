#include "emit/json_reader.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <cstdint>
#include <optional>
#include <vector>

#include "emit/format_float.hpp"
#include "emit/needs_quotes.hpp"
#include "schema/number_text.hpp"
#include "tree/pairs.hpp"

namespace velmo {

namespace {

constexpr const char* kNestingMessage = "recursion limit exceeded";

// Numbers that the reader refuses because their integer part is beyond the double range ("number out of
// range", even for 1000...0.5e-400), by the offset where each starts in the input.
using LongNumbers = std::map<std::size_t, std::string_view>;
constexpr std::size_t kLongNumberDigits = 300;

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// `text` with each number outside strings whose integer part has more than kLongNumberDigits digits replaced
// by "0" (or "-0") and spaces, so that every offset stays; the numbers go to `found`.
std::string stand_in_for_long_numbers(std::string_view text, LongNumbers& found) {
  std::string out(text);
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (c != '-' && !is_digit(c)) continue;
    const std::size_t digits = i + (c == '-' ? 1 : 0);
    std::size_t integer_end = digits;
    while (integer_end < text.size() && is_digit(text[integer_end])) ++integer_end;
    std::size_t end = integer_end;  // past the fraction and exponent too
    while (end < text.size() && (is_digit(text[end]) || text[end] == '.' || text[end] == 'e' || text[end] == 'E' ||
                                 text[end] == '+' || text[end] == '-')) {
      ++end;
    }
    if (integer_end - digits > kLongNumberDigits && text[digits] != '0') {
      found.emplace(i, text.substr(i, end - i));
      out[digits] = '0';
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(digits + 1), out.begin() + static_cast<std::ptrdiff_t>(end),
                ' ');
    }
    i = end - 1;
  }
  return out;
}

Node text_scalar(SharedText text) {
  const ScalarStyle style = needs_quotes(text.view()) ? ScalarStyle::DoubleQuoted : ScalarStyle::Plain;
  return Node::scalar(std::move(text), style);
}

template <class Int>
Node integer_scalar(Int value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return Node::scalar(SharedText::copy_of(std::string_view(digits, static_cast<std::size_t>(end - digits))));
}

Node double_scalar(double value) {
  std::string text;
  append_float(text, value);
  return Node::scalar(SharedText::copy_of(text));
}

// SAX handler that builds the tree on an explicit stack of open collections, so nesting costs heap, not stack.
// Members of open objects wait in one shared list until their object closes and is sorted.
class TreeHandler {
 public:
  TreeHandler(const rapidjson::MemoryStream& stream, const LongNumbers& long_numbers)
      : stream_(stream), long_numbers_(long_numbers) {}

  bool Null() { return put(Node::null()); }
  bool Bool(bool b) { return put(Node::scalar(SharedText::copy_of(b ? "true" : "false"))); }
  // The reader gives numbers as text (RawNumber); these are the handler's other entries, unused.
  bool Int(int i) { return put(integer_scalar(i)); }
  bool Uint(unsigned u) { return put(integer_scalar(u)); }
  bool Int64(std::int64_t i) { return put(integer_scalar(i)); }
  bool Uint64(std::uint64_t u) { return put(integer_scalar(u)); }
  bool Double(double d) { return put(double_scalar(d)); }
  // Numbers come as their text, so that an integer keeps every digit whatever its size (read as a number, one
  // beyond 64 bits would become a double).
  bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
    std::string_view number(s, length);
    const std::size_t start = stream_.Tell() - std::min<std::size_t>(length, stream_.Tell());
    if (!long_numbers_.empty()) {
      if (const auto found = long_numbers_.find(start); found != long_numbers_.end()) number = found->second;
    }
    if (number.find_first_of(".eE") == std::string_view::npos) {
      if (const std::optional<std::int64_t> value = parse_integer(number, 10)) return put(integer_scalar(*value));
      return put(Node::scalar(SharedText::copy_of(number)));
    }
    const double value = parse_decimal_float(number);
    if (std::isinf(value)) {
      number_out_of_range_at_ = start;
      return false;
    }
    return put(double_scalar(value));
  }
  bool String(const char* s, rapidjson::SizeType length, bool) {
    if (holds_surrogate({s, length})) return false;
    return put(text_scalar(SharedText::copy_of({s, length})));
  }

  bool StartObject() { return open(Node::mapping()); }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    if (holds_surrogate({s, length})) return false;
    // The reader reuses its string buffer, so the member keeps its own copy and sorts by a view of that.
    Member& m = members_.emplace_back();
    m.key = SharedText::copy_of({s, length});
    m.key_view = m.key.view();
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    Frame frame = std::move(open_.back());
    open_.pop_back();
    close_object(frame);
    return put(std::move(frame.node));
  }
  bool StartArray() { return open(Node::sequence()); }
  bool EndArray(rapidjson::SizeType) {
    Node node = std::move(open_.back().node);
    open_.pop_back();
    return put(std::move(node));
  }

  bool nesting_exceeded() const { return nesting_exceeded_; }
  // Where a number too large for a double starts, if one was read.
  std::optional<std::size_t> number_out_of_range_at() const { return number_out_of_range_at_; }
  bool lone_surrogate() const { return lone_surrogate_; }
  Node take_root() { return std::move(root_); }

 private:
  struct Member {
    std::string_view key_view;  // the key's own text, kept for sorting
    SharedText key;
    Node value;
  };
  struct Frame {
    Node node;
    std::size_t first_member = 0;  // objects: where their members start in members_
  };

  // The reader refuses a lone leading surrogate escape but encodes a lone trailing one (\udc00) as if it were a
  // character: bytes ED B0..BF, which no text may hold. The input itself is valid UTF-8 (checked), so such
  // bytes can only come from an escape.
  bool holds_surrogate(std::string_view text) {
    for (std::size_t i = text.find('\xED'); i != std::string_view::npos; i = text.find('\xED', i + 1)) {
      if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
        lone_surrogate_ = true;
        return true;
      }
    }
    return false;
  }

  bool open(Node node) {
    if (open_.size() >= kJsonMaxNesting) {
      nesting_exceeded_ = true;
      return false;
    }
    open_.push_back({std::move(node), members_.size()});
    return true;
  }

  // A finished value goes to the innermost open array, to the member whose key came last, or becomes the root.
  bool put(Node value) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (open_.back().node.is_sequence()) {
      open_.back().node.items().push_back(std::move(value));
    } else {
      members_.back().value = std::move(value);
    }
    return true;
  }

  // Orders the object's members by key bytes; of equal keys, the one read last wins.
  void close_object(Frame& frame) {
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(frame.first_member);
    std::stable_sort(first, members_.end(),
                     [](const Member& a, const Member& b) { return a.key_view < b.key_view; });
    Pairs& pairs = frame.node.pairs();
    pairs.reserve(static_cast<std::size_t>(members_.end() - first));
    for (auto it = first; it != members_.end(); ++it) {
      const auto next = it + 1;
      if (next != members_.end() && next->key_view == it->key_view) continue;
      pairs.insert(text_scalar(std::move(it->key)), std::move(it->value));
    }
    members_.erase(first, members_.end());
  }

  const rapidjson::MemoryStream& stream_;
  const LongNumbers& long_numbers_;
  std::vector<Frame> open_;
  std::vector<Member> members_;
  Node root_;
  bool nesting_exceeded_ = false;
  std::optional<std::size_t> number_out_of_range_at_;
  bool lone_surrogate_ = false;
};

// Short descriptions in the style of common JSON readers.
const char* describe(rapidjson::ParseErrorCode code, bool at_end) {
  using rapidjson::ParseErrorCode;
  switch (code) {
    case rapidjson::kParseErrorDocumentEmpty: return "EOF while parsing a value";
    case rapidjson::kParseErrorDocumentRootNotSingular: return "trailing characters";
    case rapidjson::kParseErrorValueInvalid: return at_end ? "EOF while parsing a value" : "expected value";
    case rapidjson::kParseErrorObjectMissName: return at_end ? "EOF while parsing an object" : "key must be a string";
    case rapidjson::kParseErrorObjectMissColon: return at_end ? "EOF while parsing an object" : "expected `:`";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      return at_end ? "EOF while parsing an object" : "expected `,` or `}`";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      return at_end ? "EOF while parsing a list" : "expected `,` or `]`";
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex: return "invalid escape";
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid: return "lone leading surrogate in hex escape";
    case rapidjson::kParseErrorStringEscapeInvalid: return "invalid escape";
    case rapidjson::kParseErrorStringMissQuotationMark: return "EOF while parsing a string";
    case rapidjson::kParseErrorStringInvalidEncoding: return "control character or invalid UTF-8 in string";
    case rapidjson::kParseErrorNumberTooBig: return "number out of range";
    case rapidjson::kParseErrorNumberMissFraction: return "invalid number";
    case rapidjson::kParseErrorNumberMissExponent: return "invalid number";
    default: return rapidjson::GetParseError_En(code);
  }
}

JsonError positioned(std::string message, std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  message += " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
  return {std::move(message)};
}

}  // namespace

namespace {

std::variant<Node, JsonError> read_json_text(std::string_view text, std::string_view input,
                                             const LongNumbers& long_numbers, bool* long_number_refused) {
  constexpr unsigned kFlags =
      rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag;
  rapidjson::MemoryStream stream(input.data(), input.size());
  rapidjson::Reader reader;
  TreeHandler handler(stream, long_numbers);
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
  if (result.IsError()) {
    if (handler.nesting_exceeded()) return positioned(kNestingMessage, text, result.Offset());
    if (const auto at = handler.number_out_of_range_at()) return positioned("number out of range", text, *at);
    if (handler.lone_surrogate()) return positioned("lone trailing surrogate in hex escape", text, result.Offset());
    if (result.Code() == rapidjson::kParseErrorNumberTooBig) *long_number_refused = true;
    const bool at_end = result.Offset() >= text.size();
    return positioned(describe(result.Code(), at_end), text, result.Offset());
  }
  // The memory stream reads a NUL byte as the end of input, so anything after one is left unread.
  if (stream.Tell() < text.size()) return positioned("trailing characters", text, stream.Tell());
  return handler.take_root();
}

}  // namespace

std::variant<Node, JsonError> read_json(std::string_view text) {
  bool long_number_refused = false;
  std::variant<Node, JsonError> read = read_json_text(text, text, {}, &long_number_refused);
  if (!long_number_refused) return read;
  // Rare: read again with stand-ins for the numbers too long for the reader.
  LongNumbers long_numbers;
  const std::string input = stand_in_for_long_numbers(text, long_numbers);
  if (long_numbers.empty()) return read;
  return read_json_text(text, input, long_numbers, &long_number_refused);
}

}  // namespace velmo
