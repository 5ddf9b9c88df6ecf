#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

// Unconstructed storage for the containers. It comes from the C allocator because that hands out large blocks,
// zeroed ones too, without touching their pages. Every failure, an overflowing size included, is std::bad_alloc.

struct FreeDeleter {
  void operator()(const void* memory) const { std::free(const_cast<void*>(memory)); }
};

template <typename T>
using RawArray = std::unique_ptr<T[], FreeDeleter>;

enum class Fill { None, Zero };

template <typename T>
RawArray<T> allocateRaw(size_t count, Fill fill = Fill::None) {
  static_assert(alignof(T) <= alignof(std::max_align_t));
  ptrdiff_t bytes = 0;
  if (__builtin_mul_overflow(count == 0 ? 1 : count, sizeof(T), &bytes)) throw std::bad_alloc();
  void* memory = fill == Fill::Zero ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  return RawArray<T>(static_cast<T*>(memory));
}
