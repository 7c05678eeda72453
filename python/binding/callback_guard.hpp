// A guard around calls into user code that may load or dump YAML again (a custom type's from_yaml that reads an
// included file which includes the first). Each such level costs native stack for the parser and the converters
// as well as the interpreter's frames, so the interpreter's recursion limit alone does not keep it off the end of
// a thread's stack: the guard also refuses to go on when less than a margin of the stack is left.
#pragma once

#include <Python.h>

namespace velmo::py {

// False with RecursionError set when this thread's stack is nearly used up: for native recursion that calls no
// user code on the way down (nested collections of custom types, each filled before its handler sees it).
bool stack_has_room(const char* where) noexcept;

class CallbackGuard {
 public:
  // `where` ends the RecursionError message (" in a custom type's from_yaml").
  explicit CallbackGuard(const char* where) noexcept;
  ~CallbackGuard();
  CallbackGuard(const CallbackGuard&) = delete;
  CallbackGuard& operator=(const CallbackGuard&) = delete;

  // False with RecursionError set: the call must not be made.
  bool entered() const noexcept { return entered_; }

 private:
  bool entered_ = false;
};

}  // namespace velmo::py
