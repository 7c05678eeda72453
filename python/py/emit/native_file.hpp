// Files written natively by the dump functions and the streaming writer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::py {

// Why a file operation failed: the text its message shows, and the system's error number (0 when the failure is
// not a failed system call).
struct FileFailure {
  std::string text;
  int code = 0;
};

// A file opened for writing, closed when dropped. Interpreter-free: callers may release the lock around it.
class NativeFile {
 public:
  NativeFile() = default;
  NativeFile(NativeFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  NativeFile& operator=(NativeFile&& other) noexcept;
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;
  ~NativeFile();

  // Creates `path`, or truncates it, write-only with permission bits 0666 before the umask. On failure,
  // `error` gets the system's text ("No such file or directory (os error 2)") and error number.
  static std::optional<NativeFile> create(std::string_view path, FileFailure& error);

  // Writes all of `data`, retrying interrupted writes. The failure, if any.
  std::optional<FileFailure> write_all(std::string_view data);

 private:
  int fd_ = -1;
};

// A native file behind an output buffer of 8192 bytes.
class BufferedFile {
 public:
  static constexpr std::size_t kCapacity = 8192;

  explicit BufferedFile(NativeFile file) : file_(std::move(file)) { pending_.reserve(kCapacity); }

  std::optional<FileFailure> write(std::string_view data);
  // Writes what the buffer still holds.
  std::optional<FileFailure> flush();

 private:
  NativeFile file_;
  std::string pending_;
};

// The text for an errno value, as file errors show it: the description, then " (os error N)".
std::string os_error_text(int err);

// OSError "file-write-error" with `detail`, and `path` when the failure concerns one.
[[noreturn]] void raise_write_error(std::string_view detail, std::optional<std::string_view> path = std::nullopt);
// The same for a failure of a native file: of the OSError subclass its error number calls for, with errno,
// strerror and filename (the path) set.
[[noreturn]] void raise_write_error(const FileFailure& failure, std::string_view path);

}  // namespace velmo::py
