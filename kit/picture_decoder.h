// Cover pictures from the sites, decoded from memory: PNG through libpng,
// JPEG through libjpeg, BMP through our own reader. The bookshelf turns a
// decoded cover into BMP bytes (DibBitmap::LoadFromHbitmap, ToBmpFile) for
// its thumbnails, and the windows show it.
#pragma once

#include <string_view>

#include <QImage>

// The picture (Format_ARGB32 for PNG, Format_RGB32 otherwise), or a null
// image for empty, unknown or damaged bytes and for pictures of more than
// kMaxBmpPixels pixels. Never reads outside `bytes`. A JPEG whose data ends
// early comes out with its missing part grey, as viewers show it.
QImage DecodePicture(std::string_view bytes);
