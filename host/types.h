// The two kinds of string the program passes around.
#pragma once

#include <string>

// A text: GBK bytes. An empty text and a missing text are the same.
using Text = std::string;
// Counted byte data (cover pictures, chapter bodies); may hold zero bytes.
using Bytes = std::string;
