// A full memory is a failed load, not an exception that leaves the kit: this
// program's operator new refuses every block above a limit the test sets,
// as an exhausted heap would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "kit/dib_bitmap.h"
#include "kit/picture_decoder.h"
#include "tests/kit/bmp_samples.h"

namespace {
size_t gLimit = static_cast<size_t>(-1);
}  // namespace

void* operator new(size_t size) {
  if (size > gLimit) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

TEST(AllocationFailure, LoadsFailWithoutThrowing) {
  // 400 x 300 pixels: 480,000 bytes of rows, refused at a limit of 100,000.
  const Bytes bmp = MakeBmp(Plain(40, 24), 400, 300, PatternPixels(400, 300));
  struct Case {
    const char* name;
    bool (*load)(const Bytes&);
  };
  const Case cases[] = {
      {"LoadFromImageBytes", [](const Bytes& b) { DibBitmap dib; return dib.LoadFromImageBytes(b) || dib.Width() != 0; }},
      {"LoadFromBmpBytes", [](const Bytes& b) { DibBitmap dib; return dib.LoadFromBmpBytes(b) || dib.Width() != 0; }},
      {"Create", [](const Bytes&) { DibBitmap dib; return dib.Create(400, 300, 24) || dib.Width() != 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gLimit = 100000;
    bool loaded = true;
    EXPECT_NO_THROW(loaded = c.load(bmp));
    gLimit = static_cast<size_t>(-1);
    EXPECT_FALSE(loaded);
  }
  // With memory to spare the same bytes load.
  DibBitmap dib;
  EXPECT_TRUE(dib.LoadFromImageBytes(bmp));
}

}  // namespace
