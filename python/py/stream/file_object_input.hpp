// Parser input read from a Python file object: read(65536) per chunk, returning str or bytes (in UTF-8, UTF-16 or
// UTF-32, told from the first bytes). The interpreter lock is taken only around each read call, so the parse
// itself runs without it.
#pragma once

#include <nanobind/nanobind.h>

#include <optional>
#include <string>
#include <utility>

#include "events/chunked_input.hpp"

namespace velmo::py {

class FileObjectInput final : public events::ChunkedInput {
 public:
  // `read` is the file object's bound read method. Create and destroy with the interpreter lock held.
  explicit FileObjectInput(nanobind::object read) : read_(std::move(read)) {}

  // The KeyboardInterrupt, SystemExit or other non-Exception that a read raised, taken from the input (call with
  // the lock held). The read is then reported as a failure to the parser, but the caller throws this on instead.
  std::optional<nanobind::python_error> take_stop() { return std::exchange(stop_, std::nullopt); }

  // The garbage collector's view of the file object's read method, which may lead back to the stream that holds
  // this input (a reader object that keeps its own stream).
  int traverse(visitproc visit, void* arg) const {
    Py_VISIT(read_.ptr());
    return 0;
  }

 protected:
  std::optional<std::string> read_chunk(std::string& buffer) override;

 private:
  nanobind::object read_;
  std::optional<nanobind::python_error> stop_;
};

}  // namespace velmo::py
