#include "binding/callback_guard.hpp"

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace velmo::py {
namespace {

struct StackBounds {
  std::uintptr_t low = 0;  // the lowest usable address (stacks grow down); 0 when unknown
  std::size_t size = 0;
};

StackBounds current_stack() noexcept {
  StackBounds bounds;
#if defined(__linux__)
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
  void* addr = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
    bounds.low = reinterpret_cast<std::uintptr_t>(addr);
    bounds.size = size;
  }
  pthread_attr_destroy(&attr);
#elif defined(__APPLE__)
  pthread_t self = pthread_self();
  const auto high = reinterpret_cast<std::uintptr_t>(pthread_get_stackaddr_np(self));
  bounds.size = pthread_get_stacksize_np(self);
  bounds.low = high - bounds.size;
#endif
  return bounds;
}

// Whether this thread's stack has room for one more level of loading: a quarter of the stack, at most 256 KiB, is
// kept free for the levels' own work and for raising the error. Where the bounds cannot be read, the
// interpreter's recursion limit is the only guard.
bool room_on_stack() noexcept {
  thread_local const StackBounds bounds = current_stack();
  if (bounds.low == 0) return true;
  constexpr std::size_t kMaxMargin = std::size_t{256} << 10;
  const std::size_t margin = bounds.size / 4 < kMaxMargin ? bounds.size / 4 : kMaxMargin;
  char here = 0;
  const auto at = reinterpret_cast<std::uintptr_t>(&here);
  return at > bounds.low && at - bounds.low > margin;
}

}  // namespace

bool stack_has_room(const char* where) noexcept {
  if (room_on_stack()) return true;
  PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", where);
  return false;
}

CallbackGuard::CallbackGuard(const char* where) noexcept {
  entered_ = stack_has_room(where) && Py_EnterRecursiveCall(where) == 0;
}

CallbackGuard::~CallbackGuard() {
  if (entered_) Py_LeaveRecursiveCall();
}

}  // namespace velmo::py
