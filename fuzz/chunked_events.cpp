// Fuzz target for the chunked input: random bytes handed out in chunks of random sizes must parse exactly like
// the whole text when they are valid UTF-8. Otherwise the parser must see exactly the valid prefix (the same
// events as the whole-text parse of that prefix), and the failure must name the bytes the decoder rejected.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event_transcript.hpp"
#include "events/chunked_input.hpp"
#include "events/parser.hpp"
#include "text/unicode.hpp"
#include "text/utf8_chunks.hpp"

namespace {

using velmo::events::ChunkedInput;
using velmo::events::Parser;
using velmo::events::ParserOptions;
using velmo::fuzz::transcript;

// Hands out `text` in chunks whose sizes come from a generator seeded by the input.
class PiecesInput final : public ChunkedInput {
 public:
  PiecesInput(std::string_view text, std::uint32_t seed) : text_(text), state_(seed | 1U) {
    // Chunk ends decided up front, so the expected failure text can be computed from them.
    std::size_t pos = 0;
    while (pos < text_.size()) {
      pos = std::min(text_.size(), pos + next_size());
      ends_.push_back(pos);
    }
  }

  // End of the chunk that holds byte `i`.
  [[nodiscard]] std::size_t chunk_end(std::size_t i) const {
    return *std::upper_bound(ends_.begin(), ends_.end(), i);
  }

 protected:
  std::optional<std::string> read_chunk(std::string& buffer) override {
    if (next_ == ends_.size()) return std::nullopt;
    const std::size_t from = next_ == 0 ? 0 : ends_[next_ - 1];
    buffer.append(text_.substr(from, ends_[next_] - from));
    ++next_;
    return std::nullopt;
  }

 private:
  std::size_t next_size() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Mostly a few bytes, so boundaries fall inside characters; now and then a large piece.
    return (state_ & 0x1F) == 0 ? 1 + (state_ >> 8) % 4096 : 1 + (state_ >> 8) % 7;
  }

  std::string_view text_;
  std::uint32_t state_;
  std::vector<std::size_t> ends_;
  std::size_t next_ = 0;
};

bool is_lead_byte(unsigned char c) { return c < 0x80 || (c >= 0xC2 && c <= 0xF4); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Byte 0 picks the parser's own request size and whether comments are reported; bytes 1-2 seed the chunks.
  ParserOptions options;
  options.comments = (data[0] & 0x10) != 0;
  options.chunk_size = (data[0] & 0x20) != 0 ? 65536 : 1 + (data[0] & 0x0F);
  const std::uint32_t seed = data[1] | (static_cast<std::uint32_t>(data[2]) << 8);
  const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

  const auto bad = velmo::text::find_utf8_error(text);
  const std::string_view valid = bad ? text.substr(0, bad->index) : text;
  Parser whole(valid, options);
  const std::string expected = transcript(whole, valid);

  PiecesInput input(text, seed);
  Parser pieces(input, options);
  const std::string got = transcript(pieces, text);
  if (!bad) {
    if (got != expected) __builtin_trap();
  } else {
    // Past bad bytes the parse stops with the input's failure, not with what the valid prefix alone would give:
    // the events must agree, and the failure is checked below.
    const auto events_of = [](std::string_view t) {
      const std::size_t error = t.rfind("error ");
      return error != std::string_view::npos && (error == 0 || t[error - 1] == '\n') ? t.substr(0, error) : t;
    };
    if (events_of(got) != events_of(expected)) __builtin_trap();
  }

  const auto& failure = input.failure();
  if (!bad) {
    if (failure) __builtin_trap();
    return 0;
  }
  // A parse that reached its end has read the whole input, bad bytes included.
  if (!failure) {
    if (whole.error() == nullptr) __builtin_trap();
    return 0;
  }
  // The failure names the place of the bad bytes (byte offset, line, column in characters) and lists at most
  // eight of them.
  const std::string_view before = text.substr(0, bad->index);
  const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  const std::size_t column = 1 + static_cast<std::size_t>(std::count_if(
                                     before.begin() + static_cast<std::ptrdiff_t>(line_start), before.end(),
                                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  const auto place = [&](std::string_view what, std::string_view bytes) {
    std::string out(what);
    out += " at byte " + std::to_string(bad->index) + " (line " +
           std::to_string(1 + std::count(before.begin(), before.end(), '\n')) + ", column " + std::to_string(column) +
           "): ";
    if (bytes.size() <= 8) return out + velmo::text::byte_list(bytes);
    out += velmo::text::byte_list(bytes.substr(0, 8));
    out.insert(out.size() - 1, ", ...");
    return out;
  };
  std::string want;
  if (bad->length == 0) {
    want = place("Invalid UTF-8 (truncated)", text.substr(bad->index));
  } else {
    // The decoder sees the sequence is bad at its first wrong byte, and lists up to the end of that chunk.
    const std::size_t seen = is_lead_byte(static_cast<unsigned char>(text[bad->index])) ? bad->index + bad->length
                                                                                          : bad->index;
    const std::size_t end = input.chunk_end(seen);
    want = place("Invalid UTF-8", text.substr(bad->index, end - bad->index));
  }
  if (*failure != want) __builtin_trap();
  return 0;
}
