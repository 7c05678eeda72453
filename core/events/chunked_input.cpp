#include "events/chunked_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace velmo::events {

void StreamErrorSlot::set(std::string text, std::optional<text::TextPoint> place) {
  const std::lock_guard lock(mutex_);
  text_ = std::move(text);
  place_ = place;
}

std::optional<text::TextPoint> StreamErrorSlot::place() {
  const std::lock_guard lock(mutex_);
  return place_;
}

std::optional<std::string> StreamErrorSlot::take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(text_, std::nullopt);
}

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::size_t ChunkedInput::read(std::span<char> buffer) {
  while (pos_ == queue_.size()) {
    if (done_) {
      if (!failure_) {
        if (auto truncated = decoder_.finish()) fail(std::move(*truncated));
      }
      return 0;
    }
    refill();
  }
  const std::size_t n = std::min(buffer.size(), queue_.size() - pos_);
  std::memcpy(buffer.data(), queue_.data() + pos_, n);
  pos_ += n;
  return n;
}

void ChunkedInput::refill() {
  pos_ = 0;
  if (!encoding_) {
    start();
    return;
  }
  if (wide_) {
    refill_wide();
    return;
  }
  decoder_.begin(queue_);
  const std::size_t carried = queue_.size();
  if (auto failure = read_chunk(queue_)) {
    queue_.clear();
    fail(std::move(*failure));
    return;
  }
  if (queue_.size() == carried) {
    // The carried-over bytes stay with the decoder, which reports them at the end.
    decoder_.check(queue_);
    queue_.clear();
    done_ = true;
    return;
  }
  if (auto failure = decoder_.check(queue_)) fail(std::move(*failure));
}

void ChunkedInput::start() {
  // Read until the first bytes tell the encoding, the input ends or fails, or read_chunk says it is text.
  queue_.clear();
  bool ended = false;
  std::optional<std::string> failure;
  while (queue_.size() < text::kEncodingHeadSize && !encoding_) {
    const std::size_t before = queue_.size();
    failure = read_chunk(queue_);
    if (failure) {
      queue_.resize(before);
      break;
    }
    if (queue_.size() == before) {
      ended = true;
      break;
    }
  }
  if (!encoding_) encoding_ = text::detect_encoding(std::string_view(queue_).substr(0, text::kEncodingHeadSize));
  // What was read goes to the parser, then a failure to read, or the end.
  if (*encoding_ == text::Encoding::Utf8) {
    if (auto bad = decoder_.check(queue_)) fail(std::move(*bad));
  } else {
    wide_.emplace(*encoding_);
    raw_ = std::move(queue_);
    queue_.clear();
    if (auto bad = wide_->decode(raw_, queue_)) fail(wide_->describe(*bad));
    raw_.clear();
  }
  if (failure) {
    fail(std::move(*failure));
  } else if (ended) {
    done_ = true;
    if (wide_ && !failure_) {
      if (auto cut = wide_->finish()) fail(wide_->describe(*cut));
    }
  }
}

void ChunkedInput::refill_wide() {
  queue_.clear();
  raw_.clear();
  if (auto failure = read_chunk(raw_)) {
    fail(std::move(*failure));
    return;
  }
  if (raw_.empty()) {
    done_ = true;
    if (auto cut = wide_->finish()) fail(wide_->describe(*cut));
    return;
  }
  if (auto failure = wide_->decode(raw_, queue_)) fail(wide_->describe(*failure));
}

void ChunkedInput::fail(std::string text) {
  done_ = true;
  if (failure_) return;  // the first failure is the one reported
  // The decoder counts only UTF-8 input; a wide input's own messages name their index.
  if (!wide_) failure_place_ = decoder_.end();
  if (slot_) slot_->set(text, failure_place_);
  failure_ = std::move(text);
}

FileInput::~FileInput() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<FileInput> FileInput::open(const std::string& path, std::string& error, int& error_number) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_number = errno;
    error = os_error_text(error_number);
    return nullptr;
  }
  // A directory opens, but cannot be read: refused here, as opening it to read a file is refused elsewhere.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error_number = EISDIR;
    error = os_error_text(error_number);
    return nullptr;
  }
  return std::make_unique<FileInput>(fd);
}

std::optional<std::string> FileInput::read_chunk(std::string& buffer) {
  const std::size_t start = buffer.size();
  buffer.resize(start + kChunkSize);
  const ssize_t n = ::read(fd_, buffer.data() + start, kChunkSize);
  if (n < 0) {
    const int err = errno;
    buffer.resize(start);
    return "Failed to read file: " + os_error_text(err);
  }
  buffer.resize(start + static_cast<std::size_t>(n));
  return std::nullopt;
}

}  // namespace velmo::events
