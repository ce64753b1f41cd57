// Memory for the pixel rows of pictures. A cover's rows are megabytes, and a
// block handed back to the system comes back as fresh pages that fault in
// one by one: making thumbnails of a shelf cover after cover spent most of
// its time there. So the last large block a thread gives back is kept for
// the next picture of that thread (one block per thread, freed when the
// thread ends); everything else goes through operator new as usual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace pixel_rows {
// Bytes of a block that is not kept (small) and the most that is.
inline constexpr std::size_t kKeptFrom = std::size_t{256} << 10;
inline constexpr std::size_t kKeptUpTo = std::size_t{64} << 20;
void* Allocate(std::size_t bytes);
void Release(void* block) noexcept;
}  // namespace pixel_rows

template <class T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(pixel_rows::Allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) noexcept { pixel_rows::Release(p); }
  // resize (n) leaves new bytes as they are: a decoder writes every row, and
  // zeroing them first would be one more pass over the picture. A value
  // given (assign (n, 0)) is written as usual.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const PixelAllocator<U>&) const noexcept {
    return true;
  }
};

using PixelRows = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;
