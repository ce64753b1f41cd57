// Cover pictures from the sites, decoded from memory: PNG through libpng,
// JPEG through libjpeg, BMP through our own reader. The bookshelf turns a
// cover into BMP bytes (DecodePictureAsBmp) for its thumbnails, and the
// windows show the decoded picture.
#pragma once

#include <string_view>

#include <QImage>

#include "host/types.h"

// The picture (Format_ARGB32 for PNG, Format_RGB32 otherwise), or a null
// image for empty, unknown or damaged bytes and for pictures of more than
// kMaxBmpPixels pixels. Never reads outside `bytes`. A JPEG whose data ends
// early comes out with its missing part grey, as viewers show it.
QImage DecodePicture(std::string_view bytes);

// The picture as the bytes of a 32-bit BMP file, exactly what
// DibBitmap::LoadFromHbitmap (DecodePicture (bytes)) and then ToBmpFile give,
// decoded straight into the file's rows: a cover is held once, not as a
// picture, a bitmap and a file. Bytes that do not decode give what ToBmpFile
// gives for an empty bitmap: the 14-byte file header alone.
Bytes DecodePictureAsBmp(std::string_view bytes);
