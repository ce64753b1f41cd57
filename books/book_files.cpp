/*
 * Turns a book record into one of two files, a GBK text file or a binary one of compressed fields.
 * Both writers build their output in memory buffers, pass it on in pieces to a ReplacingFile, and
 * ask the stop check before each selected chapter and again before Commit. The target changes only
 * through Commit, so an early return leaves it alone. The binary writer sends every text field
 * through AppendCompressedBlock, reusing its buffers from field to field.
 */
#include "books/book_files.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include <zlib.h>

#include "books/length_prefixed.h"
#include "host/date_time.h"
#include "platform/codepage.h"
#include "platform/replacing_file.h"

namespace {

constexpr uint32_t kBlockMarker = 0x033E0F0D;
// The version and the time are stored as the machine's own doubles.
static_assert(std::endian::native == std::endian::little);

// An empty check, the writers' default argument, never stops; calling an empty std::function would
// throw.
bool Stopped(const BookFileStopCheck& stopped, bool replacing) { return stopped && stopped(replacing); }

Text Gbk(std::string_view utf8) { return platform::Utf8ToGbk(utf8); }

// The fixed GBK texts of the text file, converted once.
struct TxtLabels {
  Text info = Gbk("书籍信息\r\n"), name = Gbk("书名："), author = Gbk("作者："),
       type = Gbk("类型："), time = Gbk("时间："), intro = Gbk("简介：\r\n    "),
       note = Gbk("备注："), count = Gbk("章节数量：");
};

}  // namespace

bool AppendCompressedBlock(std::string_view data, Bytes& out, Bytes& scratch) {
  const size_t start = out.size();
  AppendUint32(out, kBlockMarker);
  AppendUint32(out, static_cast<uint32_t>(data.size()));
  if (data.empty()) return true;
  const uLong n = static_cast<uLong>(data.size());
  // For a million bytes the first formula gives 1,002,024. The compressBound floor ensures that
  // compress2 cannot run out of room.
  const uLong room = std::max<uLong>(n + n / 1000 + 1024, compressBound(n));
  if (scratch.size() < room) scratch.resize(room);
  // Holds the capacity going in and the stream's length coming out; scratch only grows, so its own
  // size says nothing about the stream.
  uLongf written = room;
  if (compress2(reinterpret_cast<Bytef*>(scratch.data()), &written,
                reinterpret_cast<const Bytef*>(data.data()), n, Z_DEFAULT_COMPRESSION) != Z_OK) {
    // Takes back the marker and length already appended, leaving the caller's earlier bytes.
    out.resize(start);
    return false;
  }
  out.append(scratch.data(), written);
  return true;
}

int WriteTxtFile(const std::filesystem::path& path, const BookRecord& book, const BookFileStopCheck& stopped) {
  platform::ReplacingFile file(path);
  if (!file.Opened()) return kBookFileOpenFailed;
  static const TxtLabels labels;
  const Text crlf = "\r\n";
  file.Write(labels.info);
  file.Write(labels.name + book.Name + crlf);
  file.Write(labels.author + book.Author + crlf);
  file.Write(labels.type + book.Type + crlf);
  file.Write(labels.time + TimeToText(book.Time, 0, 0) + crlf);
  file.Write(labels.intro + book.Introduction + crlf);
  if (!book.Url.empty()) file.Write(labels.note + book.Url + crlf);
  file.Write(labels.count + std::to_string(book.SelectedCount) + "\r\n\r\n\r\n");

  // Chapters go out in batches of ten chapter numbers, so a long book is
  // never held twice in memory.
  Bytes batch;
  const int count = static_cast<int>(book.Chapters.size());
  for (int i = 1; i <= count; ++i) {
    const ChapterRecord& c = book.Chapters[static_cast<size_t>(i - 1)];
    if (!c.Selected) continue;
    if (Stopped(stopped, false)) return kBookFileStopped;
    batch += c.Title;
    batch += "\r\n\r\n";
    batch += c.Content;
    // Only the book's own last chapter goes without the separator.
    if (i != book.ChapterCount) batch += "\r\n\r\n\r\n";
    // An unselected chapter never gets here: with 10 unselected, 9 and 11 wait in the same batch
    // until a selected multiple of ten or the end.
    if (i % 10 == 0) {
      file.Write(batch);
      batch.clear();
    }
  }
  if (!batch.empty()) file.Write(batch);
  if (Stopped(stopped, true)) return kBookFileStopped;
  return file.Commit() ? kBookFileWritten : kBookFileWriteFailed;
}

int WriteVmkFile(const std::filesystem::path& path, const BookRecord& book, const BookFileStopCheck& stopped) {
  platform::ReplacingFile file(path);
  if (!file.Opened()) return kBookFileOpenFailed;
  // Items are made one at a time and handed to the file in pieces of about
  // this size, so a book costs one field of memory and few system calls.
  constexpr size_t kFlushAt = 256 * 1024;
  Bytes pending, block, scratch;
  pending.reserve(kFlushAt + 64 * 1024);
  auto flush = [&] {
    file.Write(pending);
    pending.clear();
  };
  auto field = [&](std::string_view data) {
    block.clear();
    if (!AppendCompressedBlock(data, block, scratch)) {
      // The lambda cannot return from the writer, so the failure is left with the file and the
      // result comes from Commit.
      file.Fail();
      return;
    }
    // The size covers the block's own 8-byte header: an empty field stores 8, the marker and 0, 12
    // bytes in all.
    AppendUint32(pending, static_cast<uint32_t>(block.size()));
    pending += block;
    if (pending.size() >= kFlushAt) flush();
  };

  pending.append("VMK", 3);
  const double version = 1.0;
  char versionBytes[8];
  std::memcpy(versionBytes, &version, 8);
  pending.append(versionBytes, 8);
  AppendUint32(pending, 0);  // flags
  field(book.Name);
  field(book.Author);
  field(book.Type);
  char timeBytes[8];
  std::memcpy(timeBytes, &book.Time, 8);
  pending.append(timeBytes, 8);
  field(book.Introduction);
  field(book.Cover);
  // Written ahead of the chapters, which are chosen by their flags, so SelectedCount must already
  // equal the number of flagged chapters.
  AppendUint32(pending, static_cast<uint32_t>(book.SelectedCount));
  for (const ChapterRecord& c : book.Chapters) {
    if (!c.Selected) continue;
    if (Stopped(stopped, false)) return kBookFileStopped;
    AppendUint32(pending, static_cast<uint32_t>(c.Loaded));
    field(c.Title);
    field(c.Content);
  }
  // Whatever is still below the flush threshold must reach the file before Commit.
  flush();
  if (Stopped(stopped, true)) return kBookFileStopped;
  return file.Commit() ? kBookFileWritten : kBookFileWriteFailed;
}
