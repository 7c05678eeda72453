// Hostile input: deep nesting, huge scalars, invalid bytes and garbage must
// end in events or an error, never a crash or a hang, on both input paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "suite_notation.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velmo::events::testing {
namespace {

// Result of draining one parser: how many events it produced, plus a copy of its error if it
// stopped on one.
struct Outcome {
  std::size_t events = 0;
  std::optional<ParseError> error;
};

// Counts every event until next() returns false, then copies the error out. The copy is needed
// because callers build the parser locally and it is destroyed when they return, so a pointer from
// error() would not outlive it.
Outcome run(Parser& parser) {
  Outcome outcome;
  Event event;
  while (parser.next(event)) ++outcome.events;
  if (parser.error() != nullptr) outcome.error = *parser.error();
  return outcome;
}

Outcome run_text(std::string_view text, ParserOptions options = {}) {
  Parser parser(text, options);
  return run(parser);
}

// Feeds the text through a ChunkedSource of the given size and sets the parser's chunk_size to the
// same value, so both sides of the incremental path split the input at the same points.
Outcome run_chunks(std::string_view text, std::size_t chunk, ParserOptions options = {}) {
  ChunkedSource source(text, chunk);
  options.chunk_size = chunk;
  Parser parser(source, options);
  return run(parser);
}

// A million copies of a single opener, as whole text and in 64 KiB chunks: both paths must stop
// with the nesting error instead of recursing until the stack runs out.
TEST(HostileInput, MillionNestedBracketsEndInTheNestingLimit) {
  for (const char open : {'[', '{'}) {
    const std::string text(1000000, open);
    // Both outcomes are computed before the loop, so each path parses the million brackets once.
    for (const Outcome& outcome : {run_text(text), run_chunks(text, 65536)}) {
      ASSERT_TRUE(outcome.error) << open;
      EXPECT_EQ(outcome.error->message, "recursion limit exceeded");
    }
  }
}

// Each "- " opens another block sequence on the same line, so this line nests 200,000 levels deep
// before the scalar is reached.
TEST(HostileInput, DeepBlockNestingEndsInTheNestingLimit) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "- ";
  text += "x\n";
  const Outcome outcome = run_text(text);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->message, "recursion limit exceeded");
}

// With a limit of 3, three flow sequences pass and a fourth fails. The block form counts the same
// way: mapping, mapping and sequence make three levels, and the extra "- " makes a fourth.
TEST(HostileInput, NestingLimitIsConfigurable) {
  ParserOptions options;
  options.max_nesting = 3;
  EXPECT_FALSE(run_text("[[[a]]]", options).error);
  EXPECT_FALSE(run_text("a:\n  b:\n    - c\n", options).error);
  const Outcome deeper = run_text("[[[[a]]]]", options);
  ASSERT_TRUE(deeper.error);
  EXPECT_EQ(deeper.error->message, "recursion limit exceeded");
  const Outcome block = run_text("a:\n  b:\n    - - c\n", options);
  ASSERT_TRUE(block.error);
  EXPECT_EQ(block.error->message, "recursion limit exceeded");
}

// 50,000 levels must parse, so the default limit lies above that and below the 200,000 that fail
// above.
TEST(HostileInput, DeepNestingWithinTheLimitParses) {
  const std::string text = std::string(50000, '[') + std::string(50000, ']');
  const Outcome outcome = run_text(text);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.events, 100000u + 4u);  // the sequences plus stream and document start and end
}

// A 3,000,000-byte word as a plain, a double-quoted and a literal scalar. Chunk 0 selects the
// whole-text parser, and the source gets size 1 only so it can be built on that pass, where it is
// not read. A chunk of 7 splits the scalar at many odd points. The longest value must be at least
// the word's length, since the quoted value also carries its decoded line break.
TEST(HostileInput, HugeScalarsOnBothPaths) {
  const std::string word(3'000'000, 'w');
  for (const std::string& text : {"k: " + word + "\n", "k: \"" + word + "\\n\"\n", "k: |\n  " + word + "\n"}) {
    for (const std::size_t chunk : {0u, 7u, 65536u}) {
      ChunkedSource source(text, chunk == 0 ? 1 : chunk);
      ParserOptions options;
      options.chunk_size = chunk;
      Parser parser = chunk == 0 ? Parser(text) : Parser(source, options);
      Event event;
      std::size_t longest = 0;
      while (parser.next(event)) longest = std::max(longest, event.value.size());
      EXPECT_EQ(parser.error(), nullptr);
      EXPECT_GE(longest, word.size());
    }
  }
}

// Hands out a long stream of YAML lines generated on the fly, without
// allocating (so that only the parser's memory is measured).
class GeneratedSource final : public InputSource {
 public:
  // total is a byte budget. Once it is spent, output still runs to the end of the current record,
  // so the stream may exceed total by up to one record.
  explicit GeneratedSource(std::size_t total) : left_(total) {}
  std::size_t read(std::span<char> buffer) override {
    std::size_t n = 0;
    while (n < buffer.size()) {
      // A new record is formatted only after the previous one has been copied out in full, across
      // as many read() calls as that takes.
      if (pos_ == length_) {
        if (left_ == 0) break;  // the stream ends at a line end
        // Even records give a mapping with a quoted escape and a comment. Odd ones give a flow
        // sequence and a literal block. count_ % 97 keeps the odd records short.
        const int written = count_ % 2 == 0
                                ? std::snprintf(line_, sizeof line_, "doc%zu:\n  key: \"value\\t%zu\"  # note\n", count_, count_)
                                : std::snprintf(line_, sizeof line_, "doc%zu:\n  - [x%zu, 'y']\n  - |\n    text\n", count_, count_ % 97);
        length_ = static_cast<std::size_t>(written);
        pos_ = 0;
        ++count_;
      }
      // Copies as much of the current record as the buffer still has room for.
      const std::size_t take = std::min(buffer.size() - n, length_ - pos_);
      std::memcpy(buffer.data() + n, line_ + pos_, take);
      n += take;
      pos_ += take;
      // The min keeps the unsigned budget from wrapping below zero when a record runs past it.
      left_ -= std::min(left_, take);
    }
    // Returns zero only after the budget is spent and the last record has been fully copied.
    return n;
  }

 private:
  std::size_t left_;
  std::size_t count_ = 0;
  char line_[128] = {};
  std::size_t length_ = 0;
  std::size_t pos_ = 0;
};

// The incremental path keeps its memory bounded however long the input is.
TEST(HostileInput, IncrementalMemoryStaysBounded) {
  // Runs once without and once with comment events, streaming 4u << 20 bytes (4 MiB).
  // retained_bytes() is sampled every 1000 events, and its peak must stay under 512 KiB, an eighth
  // of the input.
  for (const bool comments : {false, true}) {
    ParserOptions options;
    options.comments = comments;
    GeneratedSource source(4u << 20);
    Parser parser(source, options);
    Event event;
    std::size_t events = 0;
    std::size_t most = 0;
    while (parser.next(event)) {
      if (++events % 1000 == 0) most = std::max(most, parser.retained_bytes());
    }
    EXPECT_EQ(parser.error(), nullptr);
    EXPECT_GT(events, 150000u);
    EXPECT_LT(most, 512u * 1024u) << "bytes held while streaming 4 MiB";
  }
}

// Long runs of white space are passed in linear time.
TEST(HostileInput, LongBlankRuns) {
  // Each case puts a run of 200,000 to 600,000 blank characters where the scanner must skip it:
  // before a comment, on an empty line, before a key, inside a quoted scalar and inside a flow
  // sequence.
  const std::string tabs(300000, '\t');
  const std::string spaces(300000, ' ');
  const std::string cases[] = {
      "a:\n  b: c\n" + tabs + "# comment\n",
      "a:\n  b: c\n" + tabs + "\nd: e\n",
      std::string(200000, ' ') + "k: plain\n" + spaces + tabs + "\n" + spaces + " more\n",
      "- \"quoted\n" + tabs + "x\"\n",
      "[a,\n" + tabs + spaces + "b]\n",
  };
  // The whole and 4 KiB chunked paths must agree on the number of events and on whether an error
  // occurred. Only the first two cases must also parse without error.
  for (const std::string& text : cases) {
    const Outcome whole = run_text(text);
    const Outcome pieces = run_chunks(text, 4096);
    EXPECT_EQ(whole.events, pieces.events);
    EXPECT_EQ(whole.error.has_value(), pieces.error.has_value());
  }
  EXPECT_FALSE(run_text(cases[0]).error);
  EXPECT_FALSE(run_text(cases[1]).error);
}

// Each alias is reported as one event and never replaced by the node it names. d alone would
// otherwise expand to 4·4·4·2 = 128 scalars, but the whole text reports 4 + 4 + 4 = 12 aliases.
TEST(HostileInput, ManyAliasesAreReportedNotExpanded) {
  std::string text = "a: &a [x, y]\nb: &b [*a, *a, *a, *a]\nc: &c [*b, *b, *b, *b]\nd: [*c, *c, *c, *c]\n";
  std::size_t aliases = 0;
  // The bool comparison adds 0 or 1. The callback returns nothing, which parse() accepts, and a
  // falsy result means no error.
  auto count = [&](const Event& e) { aliases += e.type == EventType::Alias; };
  EXPECT_FALSE(parse(text, count));
  EXPECT_EQ(aliases, 12u);
}

TEST(HostileInput, InvalidBytesAndNulAreHandled) {
  // Explicit lengths keep the embedded NUL bytes, which a plain literal would end at. The only
  // requirement is that 1- and 3-byte chunking give the same full transcript as the whole text.
  const std::string cases[] = {
      std::string("\xff\xfe: \xc3\n- \x80", 10),
      std::string("a: b\0c\n", 7),
      std::string("\"abc\0def\"", 9),
      std::string("# \0\n[\0]", 7),
      std::string("\xef\xbb\xbf\xef\xbb\xbf- a", 9),
  };
  for (const std::string& text : cases) {
    const Transcript whole = record_text(text);
    for (const std::size_t chunk : {1u, 3u}) EXPECT_EQ(record_chunks(text, chunk).full(), whole.full());
  }
}

// Inputs the fuzzer found; both paths must agree on events, errors and marks.
TEST(HostileInput, FuzzRegressions) {
  // Every chunk size from 1 to 16 moves the chunk boundaries to a different position through the
  // escape and the stray byte.
  const std::string cases[] = {
      // a stray UTF-8 continuation byte in a quoted scalar, at a chunk boundary
      "---\ntab: \"\\t\x93tring\"\n",
  };
  ParserOptions options;
  options.comments = true;
  for (const std::string& text : cases) {
    const std::string whole = record_text(text, options).full();
    for (std::size_t chunk = 1; chunk <= 16; ++chunk) {
      EXPECT_EQ(record_chunks(text, chunk, options).full(), whole) << "chunks of " << chunk;
    }
  }
}

// Deterministic garbage built from YAML's own characters: both paths must
// agree on every input and terminate.
TEST(HostileInput, GarbageAgreesOnBothPaths) {
  // The newline appears twice to make line breaks more frequent. sizeof - 1 below excludes the
  // terminating NUL from the choices.
  static constexpr char kAlphabet[] = "ab:- ?#&*!|>'\"%@`[]{},\n\n\t \\x0.e\xc3\xa9\x93";
  // xorshift64 with a fixed seed, so all 3000 inputs are the same on every run and any failure
  // reproduces.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  ParserOptions options;
  options.comments = true;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // Inputs are 0 to 59 characters long and are parsed whole and in chunks of 1 and 4 bytes, with
    // comments enabled.
    const std::size_t length = next() % 60;
    for (std::size_t j = 0; j < length; ++j) text += kAlphabet[next() % (sizeof(kAlphabet) - 1)];
    const std::string whole = record_text(text, options).full();
    EXPECT_EQ(record_chunks(text, 1, options).full(), whole) << text;
    EXPECT_EQ(record_chunks(text, 4, options).full(), whole) << text;
  }
}

// Each %TAG handle is found by lookup: 200,000 directives took minutes when each was compared with all before.
TEST(HostileInput, ManyTagDirectivesResolveInLinearTime) {
  constexpr int kCount = 200000;
  std::string text;
  for (int i = 0; i < kCount; ++i) text += "%TAG !t" + std::to_string(i) + "! tag:t" + std::to_string(i) + ":\n";
  // The document uses the last of the 200,000 handles, so the lookup must find the most recently
  // declared one.
  const std::string body = "--- !t" + std::to_string(kCount - 1) + "!x a\n";
  const std::string whole = text + body;
  for (const bool chunked : {false, true}) {
    // The source is built on both passes but is read only when chunked is true.
    ChunkedSource source(whole, 65536);
    ParserOptions options;
    if (chunked) options.chunk_size = 65536;
    Parser parser = chunked ? Parser(source, options) : Parser(whole, options);
    Event event;
    bool found = false;
    while (parser.next(event)) {
      if (event.type == EventType::Scalar) {
        EXPECT_EQ(event.tag_prefix, "tag:t" + std::to_string(kCount - 1) + ":");
        EXPECT_EQ(event.tag_suffix, "x");
        found = true;
      }
    }
    EXPECT_EQ(parser.error(), nullptr);
    EXPECT_TRUE(found) << chunked;
  }
  // Declaring !t7! a second time in the same document must still be caught among the 200,000
  // directives.
  const Outcome repeated = run_text(text + "%TAG !t7! tag:other:\n--- a\n");
  ASSERT_TRUE(repeated.error);
  EXPECT_EQ(repeated.error->message,
            "the TAG directive must only be given at most once per handle in the same document");
}

}  // namespace
}  // namespace velmo::events::testing
