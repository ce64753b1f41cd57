// PixelArray: an image as a plain array of colours, to and from a
// DibBitmap, and resized by nearest neighbour or by averaging.
//
// The thumbnail maker reads a loaded cover into an array (FromBitmap),
// resizes it and writes it into a new 24-bit DibBitmap (ToBitmap).
//
// A colour array of an image W x H holds its colours row by row from the top
// row down, each row left to right. Positions in At and SetAt count from 1:
// column x (1..W) of row y (1..H) is at position (y - 1) x W + x, that is
// index (y - 1) x W + x - 1 of the vector. The array does not know its own
// width and height; every operation is given them.
//
// An operation that produces an array replaces the caller's array with a new
// one of exactly the produced size; when it fails (a size below 1, an array
// too short, a resize to more than kMaxBmpPixels pixels) it returns false and
// the caller's array stays as it was.
//
// The resizes step through the source in thousandths of a pixel, truncated,
// exactly as the program always has (so thumbnails come out the same pixel
// for pixel): stepX = trunc(srcW x 1000 / dstW), and target column j takes
// source column trunc(j x stepX / 1000), at least 1. The last source
// columns and rows may never be taken, and an enlargement repeats the first
// source column and row more often than the others.
//
// No state: one array or bitmap is used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/colour_ref.h"

class DibBitmap;

using ColourArray = std::vector<ColourRef>;

class PixelArray {
 public:
  // Nothing to release; kept so that the class has its whole table.
  void Destroy() {}
  // Another object, as empty as this one.
  PixelArray Copy() const { return PixelArray(); }

  // Every pixel of the bitmap (GetPixel, the top row first). False when the
  // bitmap has no pixels.
  bool FromBitmap(DibBitmap& bitmap, ColourArray& colours) const;
  // Create (width, height, 24) on the bitmap and SetPixel of every colour.
  // False, bitmap untouched, when width x height < 1 or the array is shorter.
  bool ToBitmap(DibBitmap& bitmap, const ColourArray& colours, int width, int height) const;
  // The colour at column x, row y (from 1); 0 outside the array.
  ColourRef At(const ColourArray& colours, int width, int x, int y) const;
  // Stores the colour at column x, row y (from 1); nothing outside the array.
  void SetAt(ColourArray& colours, int width, int x, int y, ColourRef colour) const;
  // Nearest neighbour: target (j, i) takes source (u, v), u = trunc(j x
  // stepX / 1000) and v = trunc(i x stepY / 1000), each at least 1.
  bool ResizeNearest(const ColourArray& source, int sourceWidth, int sourceHeight, int targetWidth,
                     int targetHeight, ColourArray& target) const;
  // The same resize read straight from the bitmap's rows, source size
  // Width x Height: what FromBitmap and then ResizeNearest over its array
  // give, without the array. Nearest neighbour samples a few hundredths of
  // a cover's pixels; this reads only those.
  bool ResizeNearest(DibBitmap& source, int targetWidth, int targetHeight, ColourArray& target) const;
  // Averaging: with kx = trunc(stepX / 1000) whole source pixels per target
  // pixel, target column j samples source columns x0 + 1 .. x0 + kx and then
  // xe (x0 = trunc(stepX x (j - 1) / 1000), xe = max(1, trunc(stepX x j /
  // 1000))), rows alike; every sampled column with every sampled row, a
  // pixel counted as often as it is named; each channel the truncated mean.
  bool ResizeSmooth(const ColourArray& source, int sourceWidth, int sourceHeight, int targetWidth,
                    int targetHeight, ColourArray& target) const;
};

// Adds the colour's red, green and blue bytes to the sums and counts it.
void SplitColour(ColourRef colour, int& redSum, int& greenSum, int& blueSum, int& count);
// The low eight bits of each channel: red + green x 256 + blue x 65536.
ColourRef PackColour(int red, int green, int blue);
// The address it is given.
const void* AddressOfValue(const void* address);
