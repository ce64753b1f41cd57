// The two files a download is saved to: a plain GBK text file and the VMK
// book file (every field deflated). Both take the whole book and write only
// the chapters whose Selected flag is set, in chapter order.
//
// Neither writer touches the target until the whole file is written: the
// bytes go to a temporary file beside it, which replaces the target only
// when every write, the flush and the close have succeeded. A failure or a
// stop leaves an existing file as it was and no temporary file behind.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "host/plugin_records.h"
#include "host/types.h"

// Results of the writers.
constexpr int kBookFileWritten = 0;
constexpr int kBookFileOpenFailed = -1;   // the file could not be created
constexpr int kBookFileWriteFailed = -2;  // a write, flush, close, rename or compression failed
constexpr int kBookFileStopped = -3;      // the stop check said stop; nothing was replaced

// Asked by a writer before each chapter it writes and once more just before
// the finished file replaces the target (`replacing` set). True stops the
// write: the temporary file goes and the target stays as it was. The check
// may hold the writer until its caller has made up its mind; once it lets
// the last call through, the target is replaced.
using BookFileStopCheck = std::function<bool(bool replacing)>;

// `path` as the file system spells it: any folder or name it takes, GBK or
// not.
int WriteTxtFile(const std::filesystem::path& path, const BookRecord& book,
                 const BookFileStopCheck& stopped = {});
int WriteVmkFile(const std::filesystem::path& path, const BookRecord& book,
                 const BookFileStopCheck& stopped = {});

// Appends the VMK block of `data` to `out`: the marker 0x033E0F0D, the
// length of `data` and its zlib stream at the default level (no stream for
// empty data), all little-endian. `scratch` is reused between calls so one
// buffer serves every field. False, with nothing appended, when compression
// fails.
bool AppendCompressedBlock(std::string_view data, Bytes& out, Bytes& scratch);
