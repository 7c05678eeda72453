#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "events/chunked_input.hpp"
#include "events/parser.hpp"

namespace velmo::events {
namespace {

// Hands out the given chunks, then either the end of the input or a read failure.
class ScriptedInput final : public ChunkedInput {
 public:
  explicit ScriptedInput(std::vector<std::string> chunks, std::optional<std::string> failure = std::nullopt)
      : chunks_(std::move(chunks)), read_failure_(std::move(failure)) {}
  int reads = 0;

 protected:
  std::optional<std::string> read_chunk(std::string& buffer) override {
    ++reads;
    if (next_ < chunks_.size()) {
      buffer += chunks_[next_++];
      return std::nullopt;
    }
    return read_failure_;
  }

 private:
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
  std::optional<std::string> read_failure_;
};

// Everything the input hands out, read `request` bytes at a time.
std::string drain(InputSource& input, std::size_t request) {
  std::string out;
  std::vector<char> buffer(request);
  while (const std::size_t n = input.read(buffer)) out.append(buffer.data(), n);
  return out;
}

TEST(ChunkedInput, DecodesAcrossBoundariesAndStopsAtTheFirstFailure) {
  struct Case {
    std::vector<std::string> chunks;
    std::optional<std::string> read_failure;
    std::string handed_out;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {{"a: 1\n"}, std::nullopt, "a: 1\n", std::nullopt},
      {{"x: \xE2\x82", "\xAC\n"}, std::nullopt, "x: \xE2\x82\xAC\n", std::nullopt},   // euro sign cut 2 + 1
      {{"\xF0", "\x9F", "\x98", "\x80"}, std::nullopt, "\xF0\x9F\x98\x80", std::nullopt},  // one byte a chunk
      {{"a\xFF" "b"}, std::nullopt, "a", "Invalid UTF-8 at byte 1 (line 1, column 2): [255, 98]"},
      {{"ab\xE2\x82"}, std::nullopt, "ab", "Invalid UTF-8 (truncated) at byte 2 (line 1, column 3): [226, 130]"},
      // The carried-over bytes count as the start of the next buffer.
      {{"ab\xE2\x82", "A", "cd"}, std::nullopt, "ab", "Invalid UTF-8 at byte 2 (line 1, column 3): [226, 130, 65]"},
      {{"ok", "\xC3\xA9\xC0\xAFzz", "never"}, std::nullopt, "ok\xC3\xA9",
       "Invalid UTF-8 at byte 4 (line 1, column 4): [192, 175, 122, 122]"},
      {{"a: 1\n"}, "Failed to read file: boom", "a: 1\n", "Failed to read file: boom"},
      // A read failure after a cut character is the failure reported, not the cut.
      {{"a\xE2"}, "file read failed: OSError: x", "a", "file read failed: OSError: x"},
      {{}, std::nullopt, "", std::nullopt},
  };
  for (const std::size_t request : {std::size_t{1}, std::size_t{3}, std::size_t{65536}}) {
    for (const Case& c : cases) {
      ScriptedInput input(c.chunks, c.read_failure);
      auto slot = std::make_shared<StreamErrorSlot>();
      input.attach(slot);
      EXPECT_EQ(drain(input, request), c.handed_out) << c.handed_out;
      EXPECT_EQ(input.failure(), c.failure) << c.handed_out;
      EXPECT_EQ(slot->take(), c.failure) << c.handed_out;
      EXPECT_EQ(slot->take(), std::nullopt);
      // Once ended, the input stays ended without reading again.
      const int reads = input.reads;
      char byte;
      EXPECT_EQ(input.read({&byte, 1}), 0U);
      EXPECT_EQ(input.reads, reads);
    }
  }
}

TEST(ChunkedInput, ParserSeesTheValidPrefixThenTheEnd) {
  ScriptedInput input({"a: 1\n", "b: [x, y]\n\xFF"});
  Parser parser(input);
  Event event;
  std::vector<std::string> scalars;
  bool ended = false;
  while (parser.next(event)) {
    if (event.type == EventType::Scalar) scalars.emplace_back(event.value);
    ended = event.type == EventType::StreamEnd;
  }
  EXPECT_EQ(parser.error(), nullptr);
  EXPECT_TRUE(ended);
  EXPECT_EQ(scalars, (std::vector<std::string>{"a", "1", "b", "x", "y"}));
  EXPECT_EQ(input.failure(), "Invalid UTF-8 at byte 15 (line 3, column 1): [255]");
  ASSERT_TRUE(input.failure_place().has_value());
  EXPECT_EQ(input.failure_place()->chars, 15U);
}

// UTF-16 and UTF-32 input, told from its first bytes and decoded to UTF-8 however the chunks cut it.
TEST(ChunkedInput, DecodesWideEncodingsAcrossBoundaries) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    std::string handed_out;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"\xFF\xFE" "a\0:\0 \0\xE9\0"s, "\xEF\xBB\xBF" "a: \xC3\xA9", std::nullopt},       // UTF-16LE, mark
      {"\0a\0:\0 \xD8\x3D\xDE\0"s, "a: \xF0\x9F\x98\x80", std::nullopt},                 // UTF-16BE, pair
      {"a\0\0\0:\0\0\0"s, "a:", std::nullopt},                                            // UTF-32LE
      {"\0\0\xFE\xFF\0\0\0a"s, "\xEF\xBB\xBF" "a", std::nullopt},                         // UTF-32BE, mark
      {"a\0b\0\0\xDC"s, "ab", "Invalid UTF-16LE: unpaired surrogate from index 4"},
      {"a\0b\0c"s, "ab", "Invalid UTF-16LE: incomplete code unit from index 4"},
      {"\0\0\0a\0\x11\0\0"s, "a", "Invalid UTF-32BE: code point out of range from index 4"},
  };
  for (const Case& c : cases) {
    for (std::size_t size = 1; size <= c.bytes.size(); ++size) {
      std::vector<std::string> chunks;
      for (std::size_t at = 0; at < c.bytes.size(); at += size) chunks.push_back(c.bytes.substr(at, size));
      ScriptedInput input(chunks);
      EXPECT_EQ(drain(input, 3), c.handed_out) << testing::PrintToString(c.bytes) << " in pieces of " << size;
      EXPECT_EQ(input.failure(), c.failure) << testing::PrintToString(c.bytes) << " in pieces of " << size;
    }
  }
  // A failure to read after a wide start: what was decoded, then the failure.
  ScriptedInput failing({"a\0b\0"s}, "Failed to read file: boom");
  EXPECT_EQ(drain(failing, 16), "ab");
  EXPECT_EQ(failing.failure(), "Failed to read file: boom");
}

class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    char name[] = "/tmp/velmo_chunked_XXXXXX";
    const int fd = ::mkstemp(name);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << content;
    ::close(fd);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(FileInput, ReadsAFileLargerThanOneChunk) {
  // Two-byte characters after one ASCII byte: every 64 KiB boundary falls inside a character.
  std::string content = "k";
  while (content.size() < 3 * ChunkedInput::kChunkSize) content += "\xC3\xA9";
  const TempFile file(content);
  std::string error;
  int error_number = 0;
  const std::unique_ptr<FileInput> input = FileInput::open(file.path(), error, error_number);
  ASSERT_NE(input, nullptr) << error;
  EXPECT_EQ(drain(*input, 4096), content);
  EXPECT_EQ(input->failure(), std::nullopt);
}

TEST(FileInput, ReportsSystemErrors) {
  std::string error;
  int error_number = 0;
  EXPECT_EQ(FileInput::open("/nonexistent/velmo/file.yaml", error, error_number), nullptr);
  EXPECT_EQ(error, "No such file or directory (os error 2)");
  EXPECT_EQ(error_number, ENOENT);

  // A directory is refused when opened, as reading a file from it would fail.
  EXPECT_EQ(FileInput::open("/tmp", error, error_number), nullptr);
  EXPECT_EQ(error, "Is a directory (os error 21)");
  EXPECT_EQ(error_number, EISDIR);
}

TEST(FileInput, ReadsAUtf16File) {
  std::string content = "\xFF\xFE";  // UTF-16LE with its mark, longer than one chunk
  std::string expected = "\xEF\xBB\xBF";
  while (content.size() < 2 * ChunkedInput::kChunkSize + 1) {
    content += std::string("k\0\xE9\0\n\0", 6);
    expected += "k\xC3\xA9\n";
  }
  const TempFile file(content);
  std::string error;
  int error_number = 0;
  const std::unique_ptr<FileInput> input = FileInput::open(file.path(), error, error_number);
  ASSERT_NE(input, nullptr) << error;
  EXPECT_EQ(drain(*input, 4096), expected);
  EXPECT_EQ(input->failure(), std::nullopt);
}

}  // namespace
}  // namespace velmo::events
