// Fuzz target for the event parser: any input must end in events or an
// error without a crash, and the incremental path (with a chunk size taken
// from the input) must produce exactly what the whole-text path produces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "events/parser.hpp"
#include "event_transcript.hpp"

namespace {

using velmo::events::InputSource;
using velmo::events::Parser;
using velmo::events::ParserOptions;
using velmo::fuzz::transcript;

class ChunkSource final : public InputSource {
 public:
  ChunkSource(std::string_view text, std::size_t chunk) : text_(text), chunk_(chunk) {}
  std::size_t read(std::span<char> buffer) override {
    const std::size_t n = std::min({chunk_, buffer.size(), text_.size() - pos_});
    std::memcpy(buffer.data(), text_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string_view text_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk size and whether comments are reported.
  const std::size_t chunk = 1 + (data[0] & 0x0F);
  ParserOptions options;
  options.comments = (data[0] & 0x10) != 0;
  options.max_nesting = 64 + (data[0] >> 5) * 64;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  Parser whole(text, options);
  const std::string expected = transcript(whole, text);

  ChunkSource source(text, chunk);
  options.chunk_size = chunk;
  Parser pieces(source, options);
  if (transcript(pieces, text) != expected) __builtin_trap();
  return 0;
}
