#include "events/chunked_input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace velmo::events {

void StreamErrorSlot::set(std::string text) {
  const std::lock_guard lock(mutex_);
  text_ = std::move(text);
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
  decoder_.begin(queue_);
  pos_ = 0;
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

void ChunkedInput::fail(std::string text) {
  done_ = true;
  if (failure_) return;  // the first failure is the one reported
  if (slot_) slot_->set(text);
  failure_ = std::move(text);
}

FileInput::~FileInput() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<FileInput> FileInput::open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = os_error_text(errno);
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
