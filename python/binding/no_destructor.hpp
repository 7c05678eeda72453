// Process-wide state that holds Python objects: made on first use and never destroyed, since releasing its
// objects after the interpreter has shut down would touch freed interpreter state.
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace velmo::py {

template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    std::construct_at(reinterpret_cast<T*>(storage_), std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace velmo::py
