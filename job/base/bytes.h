// Bytes: the engine's byte buffer, a std::vector whose growth leaves the new
// bytes uninitialised. Every buffer the pipeline grows is filled at once (by
// a read, or by an encoder), so zeroing it first would touch every byte of
// the data one more time for nothing.
// Thread rules: those of std::vector.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tolvane {

// std::allocator, but value-initialising construct() default-initialises:
// for bytes, nothing is written.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  using std::allocator<T>::allocator;

  template <class U>
  void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U)) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::construct_at(p, std::forward<Args>(args)...);
  }
};

using Bytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace tolvane
