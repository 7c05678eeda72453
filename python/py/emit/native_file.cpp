/*
 * Opens files with POSIX open and writes them with write, returning failures as FileFailure values
 * rather than raising, so the calls can run without the interpreter lock. Only the
 * raise_write_error overloads turn a failure into a Python OSError. NativeFile owns one
 * descriptor, which can be moved but not copied, and closes it when dropped. BufferedFile gathers
 * small writes in front of one NativeFile, and because it declares no destructor, bytes still
 * pending reach the file only through flush.
 */
#include "py/emit/native_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errors.hpp"

namespace velmo::py {

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
  // Without this check, a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

NativeFile::~NativeFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<NativeFile> NativeFile::create(std::string_view path, FileFailure& error) {
  // An embedded NUL would cut the name short when it is passed to open as a C string; code 0 marks
  // that no system call failed.
  if (path.find('\0') != std::string_view::npos) {
    error = FileFailure{"file name contained an unexpected NUL byte", 0};
    return std::nullopt;
  }
  const std::string name(path);
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of programs started through exec.
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = FileFailure{os_error_text(errno), errno};
    return std::nullopt;
  }
  NativeFile file;
  file.fd_ = fd;
  return file;
}

std::optional<FileFailure> NativeFile::write_all(std::string_view data) {
  while (!data.empty()) {
    // write may write only part of the data, so the loop drops what was written and retries the
    // rest.
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      return FileFailure{os_error_text(err), err};
    }
    // A write that returns 0 without an error would otherwise loop forever.
    if (n == 0) return FileFailure{"failed to write whole buffer", 0};
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

std::optional<FileFailure> BufferedFile::write(std::string_view data) {
  // For example, with 8000 bytes pending, a 500-byte write first flushes the 8000 and then buffers
  // the 500.
  if (pending_.size() + data.size() > kCapacity) {
    if (auto error = flush()) return error;
  }
  // Data of 8192 bytes or more goes straight to the file after the flush above, so the output
  // stays in order.
  if (data.size() >= kCapacity) return file_.write_all(data);
  pending_.append(data);
  return std::nullopt;
}

std::optional<FileFailure> BufferedFile::flush() {
  if (pending_.empty()) return std::nullopt;
  auto error = file_.write_all(pending_);
  // The buffer is cleared even when the write fails.
  pending_.clear();
  return error;
}

void raise_write_error(std::string_view detail, std::optional<std::string_view> path) {
  if (path) raise(Error::keyed(ErrorClass::OSError, "file-write-error", {{"detail", detail}, {"path", *path}}));
  raise(Error::keyed(ErrorClass::OSError, "file-write-error", {{"detail", detail}}));
}

void raise_write_error(const FileFailure& failure, std::string_view path) {
  Error error = Error::keyed(ErrorClass::OSError, "file-write-error", {{"detail", failure.text}, {"path", path}});
  // Failures with code 0, such as a NUL in the name or a zero-byte write, raise the plain OSError
  // without errno or filename.
  if (failure.code != 0) error.os_failure(failure.code, path);
  raise(error);
}

}  // namespace velmo::py
