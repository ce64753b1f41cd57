#include "kit/pixel_rows.h"

#include <new>

namespace pixel_rows {
namespace {

// Every block starts with its own capacity, so a block given back can be
// kept for any later request that fits it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Set when the thread's kept block is gone for good: a picture released by a
// destructor that runs later is freed at once.
thread_local bool keptGone = false;
struct Kept {
  void* block = nullptr;  // the start of the allocation, header included
  std::size_t capacity = 0;
  ~Kept() {
    ::operator delete(block);
    block = nullptr;
    capacity = 0;
    keptGone = true;
  }
};
thread_local Kept kept;

std::size_t CapacityOf(void* start) { return *static_cast<std::size_t*>(start); }

}  // namespace

void* Allocate(std::size_t bytes) {
  // A kept block serves a request that fits it, unless the request is so
  // much smaller that the block would hold memory for nothing.
  if (!keptGone && kept.block != nullptr && bytes <= kept.capacity && bytes >= kept.capacity / 4) {
    void* start = kept.block;
    kept.block = nullptr;
    kept.capacity = 0;
    return static_cast<char*>(start) + kHeader;
  }
  if (bytes > static_cast<std::size_t>(-1) - kHeader) throw std::bad_alloc();
  void* start = ::operator new(kHeader + bytes);
  *static_cast<std::size_t*>(start) = bytes;
  return static_cast<char*>(start) + kHeader;
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  void* start = static_cast<char*>(block) - kHeader;
  const std::size_t capacity = CapacityOf(start);
  if (!keptGone && capacity >= kKeptFrom && capacity <= kKeptUpTo && capacity >= kept.capacity) {
    ::operator delete(kept.block);
    kept.block = start;
    kept.capacity = capacity;
    return;
  }
  ::operator delete(start);
}

}  // namespace pixel_rows
