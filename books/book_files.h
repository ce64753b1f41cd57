// The two files a download is saved to: a plain GBK text file and the VMK
// book file (every field deflated). Both take the whole book and write only
// the chapters whose Selected flag is set, in chapter order.
//
// Neither writer touches the target until the whole file is written: the
// bytes go to a temporary file beside it, which replaces the target only
// when every write, the flush and the close have succeeded. A failure
// leaves an existing file as it was and no temporary file behind.
#pragma once

#include <string_view>

#include "host/plugin_records.h"
#include "host/types.h"

// Results of the writers.
constexpr int kBookFileWritten = 0;
constexpr int kBookFileOpenFailed = -1;   // the file could not be created
constexpr int kBookFileWriteFailed = -2;  // a write, flush, close, rename or compression failed

// `path` is GBK text, as the windows hold it.
int WriteTxtFile(const Text& path, const BookRecord& book);
int WriteVmkFile(const Text& path, const BookRecord& book);

// Appends the VMK block of `data` to `out`: the marker 0x033E0F0D, the
// length of `data` and its zlib stream at the default level (no stream for
// empty data), all little-endian. `scratch` is reused between calls so one
// buffer serves every field. False, with nothing appended, when compression
// fails.
bool AppendCompressedBlock(std::string_view data, Bytes& out, Bytes& scratch);
