// Incremental parser input from a source read in chunks (a file, a file object). The encoding is told from the
// first bytes (UTF-8, or UTF-16 or UTF-32, which are decoded to UTF-8 as they arrive); the bytes are checked
// across chunk boundaries, and a failure to read or decode is kept as a message rather than raised, since it
// happens inside the parser. The parser sees the valid text before a failure, then the end of the input.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "events/parser.hpp"
#include "text/encoding.hpp"
#include "text/utf8_chunks.hpp"

namespace velmo::events {

// The failure message of a ChunkedInput, shared with whoever drives its parser from another object, and where in
// the input it lies when that is known.
class StreamErrorSlot {
 public:
  void set(std::string text, std::optional<text::TextPoint> place = std::nullopt);
  // The message, if any, leaving the slot empty.
  std::optional<std::string> take();
  // The place of the message last set, if known.
  std::optional<text::TextPoint> place();

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
  std::optional<text::TextPoint> place_;
};

// "<system description> (os error <n>)" for the error number `err`.
std::string os_error_text(int err);

class ChunkedInput : public InputSource {
 public:
  static constexpr std::size_t kChunkSize = 65536;  // asked for per read of the underlying source

  ChunkedInput() { queue_.reserve(kChunkSize); }
  ChunkedInput(const ChunkedInput&) = delete;
  ChunkedInput& operator=(const ChunkedInput&) = delete;

  std::size_t read(std::span<char> buffer) final;

  // Failures from now on are copied into `slot` too.
  void attach(std::shared_ptr<StreamErrorSlot> slot) { slot_ = std::move(slot); }
  // The first failure, if any.
  [[nodiscard]] const std::optional<std::string>& failure() const { return failure_; }
  // Where it lies in the input (the first byte not handed out), when the input is UTF-8.
  [[nodiscard]] const std::optional<text::TextPoint>& failure_place() const { return failure_place_; }

 protected:
  // Appends the next chunk of the input to `buffer`; appending nothing means the input has ended. Returns the
  // failure text when the read fails.
  virtual std::optional<std::string> read_chunk(std::string& buffer) = 0;

  // Called by read_chunk before the first chunk is in: the input is text already in UTF-8 (a text file object's
  // str), whatever its first bytes look like.
  void input_is_utf8() noexcept {
    if (!encoding_) encoding_ = text::Encoding::Utf8;
  }

 private:
  void fail(std::string text);
  void refill();
  // The first refill: reads until the encoding can be told, then goes on as refill does.
  void start();
  // The next chunk of a UTF-16 or UTF-32 input, decoded into the queue.
  void refill_wide();

  std::optional<text::Encoding> encoding_;  // known once the first bytes are in
  std::optional<text::WideDecoder> wide_;  // for UTF-16 and UTF-32
  std::string raw_;                        // the undecoded bytes of a UTF-16 or UTF-32 input
  text::Utf8ChunkDecoder decoder_;
  std::string queue_;  // checked bytes not yet handed to the parser, from pos_
  std::size_t pos_ = 0;
  bool done_ = false;  // no further read: the input ended or failed
  std::optional<std::string> failure_;
  std::optional<text::TextPoint> failure_place_;
  std::shared_ptr<StreamErrorSlot> slot_;
};

// A file read with one system read per chunk.
class FileInput final : public ChunkedInput {
 public:
  // Takes ownership of the open descriptor `fd`.
  explicit FileInput(int fd) noexcept : fd_(fd) {}
  ~FileInput() override;

  // Opens `path` for reading; on failure (a directory fails too, as EISDIR), null with the system error text in
  // `error` and its number in `error_number`.
  static std::unique_ptr<FileInput> open(const std::string& path, std::string& error, int& error_number);

 protected:
  std::optional<std::string> read_chunk(std::string& buffer) override;

 private:
  int fd_;
};

}  // namespace velmo::events
