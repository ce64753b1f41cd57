#include "books/bookshelf.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/plugin_manager.h"
#include "kit/dib_bitmap.h"
#include "kit/picture_decoder.h"
#include "kit/pixel_array.h"
#include "platform/codepage.h"
#include "platform/replacing_file.h"

namespace fs = std::filesystem;

namespace {

const Text& LoadingText() {
  static const Text text = platform::Utf8ToGbk("拼命加载中..");
  return text;
}

const Text& FailedText() {
  static const Text text = platform::Utf8ToGbk("加载失败");
  return text;
}

// The smallest entry book.dat can hold: five empty length-prefixed fields,
// the date and the two numbers.
constexpr size_t kMinEntryBytes = 5 * 4 + 8 + 4 + 4;

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  size_t Left() const { return bytes_.size() - at_; }
  bool Int32(int32_t& out) { return Raw(&out, 4); }
  bool Double(double& out) { return Raw(&out, 8); }
  bool Field(std::string& out) {
    int32_t length = 0;
    if (!Int32(length) || length < 0 || static_cast<size_t>(length) > Left()) return false;
    out.assign(bytes_.data() + at_, static_cast<size_t>(length));
    at_ += static_cast<size_t>(length);
    return true;
  }

 private:
  bool Raw(void* out, size_t size) {
    if (Left() < size) return false;
    std::memcpy(out, bytes_.data() + at_, size);
    at_ += size;
    return true;
  }
  std::string_view bytes_;
  size_t at_ = 0;
};

bool ReadEntry(Reader& in, ShelfEntry& e) {
  return in.Field(e.Cover) && in.Field(e.Name) && in.Field(e.Author) && in.Field(e.ReadToChapter) &&
         in.Field(e.Url) && in.Double(e.LastReadTime) && in.Int32(e.ChapterIndex) && in.Int32(e.ScrollPosition);
}

// Reads one list up to the first entry that does not fit; false when that
// came before `count` entries (the file is damaged from there on).
bool ReadList(Reader& in, int32_t count, std::vector<ShelfEntry>& out) {
  if (count < 1) return true;
  // A count is only a claim: room is kept for no more entries than the rest
  // of the file could hold, and every entry that is really there is read.
  out.reserve(std::min(static_cast<size_t>(count), in.Left() / kMinEntryBytes));
  for (int32_t i = 0; i < count; ++i) {
    ShelfEntry e;
    if (!ReadEntry(in, e)) return false;
    out.push_back(std::move(e));
  }
  return true;
}

void PutInt32(Bytes& out, int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

void PutField(Bytes& out, std::string_view v) {
  PutInt32(out, static_cast<int32_t>(v.size()));
  out.append(v);
}

void PutList(Bytes& out, const std::vector<ShelfEntry>& list) {
  PutInt32(out, static_cast<int32_t>(list.size()));
  for (const ShelfEntry& e : list) {
    PutField(out, e.Cover);
    PutField(out, e.Name);
    PutField(out, e.Author);
    PutField(out, e.ReadToChapter);
    PutField(out, e.Url);
    out.append(reinterpret_cast<const char*>(&e.LastReadTime), 8);
    PutInt32(out, e.ChapterIndex);
    PutInt32(out, e.ScrollPosition);
  }
}

// How reading a file went. A file that is not there is no loss; one that
// is there and cannot be read still holds the reader's shelf.
struct FileRead {
  bool Ok = false;
  bool Missing = false;
  std::string Why;
};

FileRead ReadFailure(int error) { return {false, error == ENOENT, std::strerror(error)}; }

// Opens a file to read it whole. O_NONBLOCK: a FIFO in the file's place
// must not hang the caller; it is refused as not a regular file.
int OpenRegularFile(const fs::path& path, FileRead& failure) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    failure = ReadFailure(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    failure = ReadFailure(errno);
  else if (S_ISDIR(st.st_mode))
    failure = ReadFailure(EISDIR);
  else if (!S_ISREG(st.st_mode))
    failure = {false, false, "not a regular file"};
  else
    return fd;
  ::close(fd);
  return -1;
}

// Reads until the end of the file (or what it holds by then).
bool ReadAll(int fd, std::string& out, int& error) {
  struct stat st {};
  out.assign(::fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0, '\0');
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return true;
}

FileRead ReadWholeFile(const fs::path& path, std::string& out) {
  FileRead result;
  const int fd = OpenRegularFile(path, result);
  if (fd < 0) return result;
  int error = 0;
  result = ReadAll(fd, out, error) ? FileRead{true, false, {}} : ReadFailure(error);
  ::close(fd);
  return result;
}

// Writes every byte or fails with errno set.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads up to `size` bytes, fewer only at the end of the file.
size_t ReadUpTo(int fd, char* into, size_t size, bool& failed) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, into + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed |= n < 0;
      break;
    }
    got += static_cast<size_t>(n);
  }
  return got;
}

// True when `a` and `b` hold the same bytes from where each is now on.
bool SameBytes(int a, int b) {
  std::vector<char> left(1 << 16), right(1 << 16);
  for (;;) {
    bool failed = false;
    const size_t n = ReadUpTo(a, left.data(), left.size(), failed);
    const size_t m = ReadUpTo(b, right.data(), right.size(), failed);
    if (failed || n != m || std::memcmp(left.data(), right.data(), n) != 0) return false;
    if (n < left.size()) return true;
  }
}

// The name among `base`, `base`.1 ... `base`.999 of a copy already kept of
// the file open as `from`: a regular file of its own (not a link, not the
// file itself under a second name) with exactly its bytes. Empty when none.
fs::path FindKeptCopy(int from, const fs::path& base) {
  struct stat own {};
  if (::fstat(from, &own) != 0) return {};
  fs::path found;
  for (int number = 0; found.empty() && number < 1000; ++number) {
    fs::path name = base;
    if (number > 0) name += "." + std::to_string(number);
    const int copy = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (copy < 0) continue;
    struct stat st {};
    if (::fstat(copy, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == own.st_size &&
        (st.st_dev != own.st_dev || st.st_ino != own.st_ino) && ::lseek(from, 0, SEEK_SET) == 0 &&
        SameBytes(from, copy))
      found = name;
    ::close(copy);
  }
  ::lseek(from, 0, SEEK_SET);
  return found;
}

// Copies the file `from` to the first free name of `base`, `base`.1,
// `base`.2 ... and says which in `kept`. An earlier copy may hold the only
// trace of entries past its own damage, so a name that is taken (a file, a
// folder, a symbolic link, dangling or not, even one taken meanwhile) is
// never written over or through: the copy goes to a temporary file that is
// renamed without replacing, and appears whole or not at all. It is copied
// in pieces, so a large shelf is never held whole. Missing when `from` is
// not there. A file that cannot be replaced stays damaged from run to run:
// when one of those names already holds exactly its bytes, that copy is
// named in `kept` and no other is made.
enum class CopyOutcome { Copied, AlreadyKept, Missing, Failed };
CopyOutcome KeepCopy(const fs::path& from, const fs::path& base, fs::path& kept, std::string& why) {
  FileRead failure;
  const int in = OpenRegularFile(from, failure);
  if (in < 0) {
    why = failure.Why;
    return failure.Missing ? CopyOutcome::Missing : CopyOutcome::Failed;
  }
  kept = FindKeptCopy(in, base);
  if (!kept.empty()) {
    ::close(in);
    return CopyOutcome::AlreadyKept;
  }
  const fs::path folder = base.has_parent_path() ? base.parent_path() : fs::path(".");
  // The form of the saver's temporary files, locked as theirs are: one left
  // by a killed run goes at the next start, a live one stays.
  std::string temp = (folder / ".qv-XXXXXX.tmp").string();
  const int out = ::mkostemps(temp.data(), 4, O_CLOEXEC);
  int error = 0;
  if (out < 0) {
    error = errno;
  } else {
    ::flock(out, LOCK_EX);
    // The copy is as private as the file it copies.
    struct stat st {};
    if (::fstat(in, &st) == 0) ::fchmod(out, st.st_mode & 07777);
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (n > 0 && !WriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(n))))) {
        error = errno;
        break;
      }
      if (n == 0) break;
    }
    if (!error && ::fsync(out) != 0) error = errno;
    // A thousand kept copies are a fault no further name would mend.
    for (int number = 0; !error && number < 1000; ++number) {
      fs::path name = base;
      if (number > 0) name += "." + std::to_string(number);
      if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
        kept = name;
        break;
      }
      if (errno != EEXIST) error = errno;
    }
    if (!error && kept.empty()) error = EEXIST;
    if (error) ::unlink(temp.c_str());
    ::close(out);
  }
  ::close(in);
  if (error) {
    why = std::strerror(error);
    return CopyOutcome::Failed;
  }
  // The new name reaches the disk with the folder.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return CopyOutcome::Copied;
}

}  // namespace

int ShelfRowHeight(int mode) {
  return mode == 1 ? FavouriteRowHeight : mode == 2 ? HistoryRowHeight : 0;
}

BookDatContents ReadBookDat(std::string_view bytes) {
  BookDatContents out;
  Reader in(bytes);
  // Bytes the counts leave over may be entries that the next save drops.
  if (in.Left() == 0) return out;
  if (!in.Int32(out.FavouriteCount) || !ReadList(in, out.FavouriteCount, out.Favourites)) {
    out.Damaged = true;
    return out;
  }
  if (in.Left() == 0) return out;
  // No save writes a negative count: what follows one is not what a save
  // left, even when it reads cleanly.
  if (out.FavouriteCount < 0) out.Damaged = true;
  if (!in.Int32(out.HistoryCount) || !ReadList(in, out.HistoryCount, out.History) || in.Left() != 0)
    out.Damaged = true;
  return out;
}

Bytes WriteBookDat(const std::vector<ShelfEntry>& favourites, const std::vector<ShelfEntry>& history) {
  Bytes out;
  size_t size = 8;
  for (const auto* list : {&favourites, &history})
    for (const ShelfEntry& e : *list)
      size += kMinEntryBytes + e.Cover.size() + e.Name.size() + e.Author.size() + e.ReadToChapter.size() +
              e.Url.size();
  out.reserve(size);
  PutList(out, favourites);
  PutList(out, history);
  return out;
}

Bytes MakeCoverThumbnail(const Bytes& picture, int width, int height, bool smooth) {
  // The picture as BMP bytes, the form the bitmap loads, decoded straight
  // into the file (bytes that do not decode give a file the bitmap refuses).
  const Bytes bmp = DecodePictureAsBmp(picture);
  DibBitmap bitmap;
  PixelArray pixels;
  ColourArray scaled;
  bool scaledOk = false;
  if (bitmap.LoadFromImageBytes(bmp)) {
    if (smooth) {
      ColourArray colours;
      scaledOk = pixels.FromBitmap(bitmap, colours) &&
                 pixels.ResizeSmooth(colours, bitmap.Width(), bitmap.Height(), width, height, scaled);
    } else {
      // Nearest neighbour reads only the pixels it takes, in place.
      scaledOk = pixels.ResizeNearest(bitmap, width, height, scaled);
    }
  }
  bitmap.Create(1, 1, 24);
  if (scaledOk) pixels.ToBitmap(bitmap, scaled, width, height);
  return bitmap.ToBmpFile();
}

Bookshelf::Bookshelf() = default;

Bookshelf::~Bookshelf() { Save(); }

void Bookshelf::SetView(BookshelfView* view) {
  std::lock_guard lock(viewLock_);
  view_ = view;
}

void Bookshelf::SetMode(int mode) {
  std::lock_guard lock(lock_);
  mode_ = mode;
}

int Bookshelf::Mode() const {
  std::lock_guard lock(lock_);
  return mode_;
}

void Bookshelf::SetDeleteCallback(ShelfCallback callback) {
  std::lock_guard lock(lock_);
  deleteCallback_ = std::move(callback);
}

void Bookshelf::SetOpenCallback(ShelfCallback callback) {
  std::lock_guard lock(lock_);
  openCallback_ = std::move(callback);
}

void Bookshelf::SetColourSource(std::function<ShelfColours()> source) {
  std::lock_guard lock(lock_);
  colours_ = std::move(source);
}

void Bookshelf::SetDefaultDirectory(const fs::path& directory) {
  std::lock_guard lock(lock_);
  defaultDirectory_ = directory;
}

fs::path Bookshelf::FilePath() const {
  std::lock_guard lock(lock_);
  return filePath_;
}

std::vector<ShelfEntry>* Bookshelf::ListOf(int mode) {
  return mode == 1 ? &favourites_ : mode == 2 ? &history_ : nullptr;
}

const std::vector<ShelfEntry>* Bookshelf::ListOf(int mode) const {
  return mode == 1 ? &favourites_ : mode == 2 ? &history_ : nullptr;
}

ShelfEntry Bookshelf::NewEntry(const Bytes& cover, const Text& name, const Text& author, const Text& readToChapter,
                               DateTime lastReadTime, const Text& url, int chapterIndex, int scrollPosition) const {
  ShelfEntry e;
  e.Cover = cover;
  e.Name = name;
  e.Author = author;
  e.ReadToChapter = readToChapter;
  e.LastReadTime = lastReadTime;
  e.Url = url;
  e.ChapterIndex = chapterIndex;
  e.ScrollPosition = scrollPosition;
  e.RowColour = colours_ ? colours_().Background : ShelfColours{}.Background;
  return e;
}

void Bookshelf::AddFavourite(const Bytes& cover, const Text& name, const Text& author, const Text& status,
                             DateTime updateTime, const Text& latestChapter, const Text& readToChapter,
                             DateTime lastReadTime, const Text& url, int chapterIndex, int scrollPosition) {
  std::lock_guard lock(lock_);
  ShelfEntry e = NewEntry(cover, name, author, readToChapter, lastReadTime, url, chapterIndex, scrollPosition);
  e.Status = status;
  e.UpdateTime = updateTime;
  e.LatestChapter = latestChapter;
  e.IsFavourite = true;
  e.ShelfId = nextId_++;
  favourites_.push_back(std::move(e));
  touched_ = true;
}

void Bookshelf::RemoveFavourite(int row, bool byRow, const Text& url) {
  std::lock_guard lock(lock_);
  size_t index = favourites_.size();
  if (byRow) {
    if (row >= 1 && static_cast<size_t>(row) <= favourites_.size()) index = static_cast<size_t>(row - 1);
  } else {
    auto it = std::find_if(favourites_.begin(), favourites_.end(), [&](const ShelfEntry& e) { return e.Url == url; });
    index = static_cast<size_t>(it - favourites_.begin());
  }
  if (index >= favourites_.size()) return;
  favourites_.erase(favourites_.begin() + static_cast<std::ptrdiff_t>(index));
  touched_ = true;
}

void Bookshelf::AddHistory(const Bytes& cover, const Text& name, const Text& author, const Text& readToChapter,
                           DateTime lastReadTime, const Text& url, int chapterIndex, int scrollPosition) {
  std::lock_guard lock(lock_);
  history_.push_back(NewEntry(cover, name, author, readToChapter, lastReadTime, url, chapterIndex, scrollPosition));
  history_.back().ShelfId = nextId_++;
  touched_ = true;
}

void Bookshelf::RemoveHistory(int row, bool byRow, const Text& url) {
  std::lock_guard lock(lock_);
  if (byRow) {
    if (row >= 1 && static_cast<size_t>(row) <= history_.size()) {
      history_.erase(history_.begin() + (row - 1));
      touched_ = true;
    }
    return;
  }
  auto it = std::find_if(history_.begin(), history_.end(), [&](const ShelfEntry& e) { return e.Url == url; });
  if (it == history_.end()) return;
  history_.erase(it);
  touched_ = true;
}

bool Bookshelf::RemoveEntry(int mode, uint64_t shelfId) {
  std::lock_guard lock(lock_);
  std::vector<ShelfEntry>* list = ListOf(mode);
  if (!list || shelfId == 0) return false;
  auto it = std::find_if(list->begin(), list->end(), [&](const ShelfEntry& e) { return e.ShelfId == shelfId; });
  if (it == list->end()) return false;
  list->erase(it);
  touched_ = true;
  return true;
}

ShelfEntry Bookshelf::GetEntry(int row, int mode) const {
  std::lock_guard lock(lock_);
  const std::vector<ShelfEntry>* list = ListOf(mode);
  if (!list || row < 1 || static_cast<size_t>(row) > list->size()) return ShelfEntry{};
  return (*list)[static_cast<size_t>(row - 1)];
}

bool Bookshelf::IsValidRow(int row) const {
  std::lock_guard lock(lock_);
  const std::vector<ShelfEntry>* list = ListOf(mode_);
  return list && row >= 1 && static_cast<size_t>(row) <= list->size();
}

bool Bookshelf::HistoryContains(const Text& url) const {
  std::lock_guard lock(lock_);
  return std::any_of(history_.begin(), history_.end(), [&](const ShelfEntry& e) { return e.Url == url; });
}

bool Bookshelf::FavouritesContain(const Text& url) const {
  std::lock_guard lock(lock_);
  return std::any_of(favourites_.begin(), favourites_.end(), [&](const ShelfEntry& e) { return e.Url == url; });
}

void Bookshelf::UpdateProgress(const Text& url, std::optional<int> chapterIndex, std::optional<int> scrollPosition,
                               std::optional<Text> readToChapter) {
  {
    std::lock_guard lock(lock_);
    const DateTime now = NowAsDateTime();
    auto update = [&](ShelfEntry& e) {
      if (chapterIndex) e.ChapterIndex = *chapterIndex;
      if (scrollPosition) e.ScrollPosition = *scrollPosition;
      if (readToChapter) e.ReadToChapter = *readToChapter;
      e.LastReadTime = now;
    };
    for (ShelfEntry& e : favourites_)
      if (e.Url == url) update(e), touched_ = true;
    for (size_t i = 0; i < history_.size(); ++i) {
      if (history_[i].Url != url) continue;
      update(history_[i]);
      std::rotate(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(i),
                  history_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      touched_ = true;
    }
  }
  Redraw(true);
}

int Bookshelf::Load(const fs::path& path, std::stop_token stop) {
  int historyCount = 0;
  {
    std::string bytes;
    const FileRead read = ReadWholeFile(path, bytes);
    if (!read.Ok) {
      if (!read.Missing) {
        std::fprintf(stderr, "Quirevale: cannot read %s: %s; the shelf will not be saved in this run\n",
                     path.c_str(), read.Why.c_str());
        std::lock_guard lock(lock_);
        unreadableFile_ = path.lexically_normal();
      }
      return -1;
    }
    BookDatContents file = ReadBookDat(bytes);
    // Assigning an empty string would keep the buffer (the characters are
    // copied into it); the swap hands the file's bytes back before the
    // refresh, which may take minutes.
    std::string().swap(bytes);
    // A damaged file answers with what it held, not with what it claimed.
    historyCount = file.Damaged ? static_cast<int>(file.History.size()) : file.HistoryCount;
    if (file.Damaged)
      std::fprintf(stderr,
                   "Quirevale: %s is damaged; the entries before the damage are kept, and the file as it is "
                   "will be kept as %s.damaged (or .damaged.1, .2, ... if that name is taken) when the shelf "
                   "is saved\n",
                   path.c_str(), path.c_str());
    std::lock_guard lock(lock_);
    const int32_t background = colours_ ? colours_().Background : ShelfColours{}.Background;
    if (file.FavouriteCount >= 1) {
      favourites_ = std::move(file.Favourites);
      for (ShelfEntry& e : favourites_) {
        e.RowColour = background;
        e.UpdateTime = UpdateTimeLoading;
        e.Update = UpdateState::Loading;
        e.IsFavourite = true;
        e.Status = LoadingText();
        e.LatestChapter = LoadingText();
        e.ShelfId = nextId_++;
      }
    }
    if (file.HistoryCount >= 1) {
      history_ = std::move(file.History);
      for (ShelfEntry& e : history_) {
        e.RowColour = background;
        e.ShelfId = nextId_++;
      }
    }
    // Save compares its path with these in the same normal form.
    const fs::path normal = path.lexically_normal();
    if (file.Damaged)
      damagedFile_ = normal;
    else if (damagedFile_ == normal)
      damagedFile_.clear();
    if (unreadableFile_ == normal) unreadableFile_.clear();
    filePath_ = path;
    touched_ = true;
  }
  Refresh(stop);
  return historyCount;
}

void Bookshelf::Refresh(std::stop_token stop) {
  // The favourites as they stand now; each answer goes to the favourite
  // with the same number, wherever it has moved meanwhile.
  std::vector<std::pair<uint64_t, Text>> asked;
  {
    std::lock_guard lock(lock_);
    for (const ShelfEntry& e : favourites_)
      if (e.Update == UpdateState::Loading) asked.emplace_back(e.ShelfId, e.Url);
  }
  for (const auto& [id, url] : asked) {
    if (stop.stop_requested()) return;
    bool ok = false;
    BookRecord book = FetchBook(url, false, false, ok);
    // Checked under the lock, so that no answer lands once the stop is
    // asked: the exit's save, which follows the stop, writes the shelf as
    // it stood then, whenever this request returns.
    std::lock_guard lock(lock_);
    if (stop.stop_requested()) return;
    auto it = std::find_if(favourites_.begin(), favourites_.end(), [id = id](const ShelfEntry& e) {
      return e.ShelfId == id;
    });
    if (it == favourites_.end()) continue;
    ShelfEntry& e = *it;
    if (e.Url != url) continue;
    if (ok) {
      e.Status = book.Stats;
      e.UpdateTime = book.Time;
      e.Update = UpdateState::Answered;
      if (book.ChapterCount >= 1 && static_cast<size_t>(book.ChapterCount) <= book.Chapters.size())
        e.LatestChapter = book.Chapters[static_cast<size_t>(book.ChapterCount - 1)].Title;
    } else {
      e.Status = FailedText();
      e.LatestChapter = FailedText();
      e.UpdateTime = UpdateTimeFailed;
      e.Update = UpdateState::Failed;
    }
  }
}

bool Bookshelf::Save(const fs::path& path, bool usePath) {
  fs::path target;
  bool keepDamaged = false;
  std::vector<ShelfEntry> favourites, history;
  {
    // A snapshot: the thumbnails and the writing happen outside the lock,
    // and a worker that still runs at the end cannot tear the file.
    std::lock_guard lock(lock_);
    if (usePath) filePath_ = path;
    if (filePath_.empty() && !defaultDirectory_.empty()) filePath_ = defaultDirectory_ / "book.dat";
    // A shelf that was never told where its file lives (one made for a
    // test or a tool) has nowhere to write.
    if (!touched_ || filePath_.empty()) return true;
    target = filePath_;
    if (target.lexically_normal() == unreadableFile_) {
      std::fprintf(stderr, "Quirevale: the shelf is not saved: %s could not be read at start\n", target.c_str());
      return false;
    }
    keepDamaged = target.lexically_normal() == damagedFile_;
    favourites = favourites_;
    history = history_;
  }
  for (ShelfEntry& e : favourites) e.Cover = MakeCoverThumbnail(e.Cover, 144, 108);
  for (ShelfEntry& e : history) e.Cover = MakeCoverThumbnail(e.Cover, 100, 75);
  if (keepDamaged) {
    // The entries past the damage are lost to this program, but perhaps not
    // to the reader: the file as it was stays beside the new one.
    fs::path base = target;
    base += ".damaged";
    fs::path kept;
    std::string why;
    switch (KeepCopy(target, base, kept, why)) {
      case CopyOutcome::Copied:
        std::fprintf(stderr, "Quirevale: %s was damaged; the old file is kept as %s\n", target.c_str(),
                     kept.c_str());
        break;
      case CopyOutcome::AlreadyKept:
        std::fprintf(stderr, "Quirevale: %s is damaged; the old file is already kept as %s\n", target.c_str(),
                     kept.c_str());
        break;
      case CopyOutcome::Missing:
        break;  // gone meanwhile: nothing left to keep
      case CopyOutcome::Failed:
        std::fprintf(stderr, "Quirevale: the shelf is not saved: the damaged %s cannot be kept beside it: %s\n",
                     target.c_str(), why.c_str());
        return false;
    }
    // Kept now: a later save, should this one fail, makes no second copy.
    std::lock_guard lock(lock_);
    if (damagedFile_ == target.lexically_normal()) damagedFile_.clear();
  }
  int error = 0;
  if (!platform::ReplaceFileAtomically(target, WriteBookDat(favourites, history), &error)) {
    std::fprintf(stderr, "Quirevale: cannot save %s: %s\n", target.c_str(), std::strerror(error));
    return false;
  }
  return true;
}

void Bookshelf::Redraw(bool force) {
  std::lock_guard lock(viewLock_);
  if (view_) view_->RequestRedraw(force);
}

void Bookshelf::Highlight(int mode, std::optional<int> row, int32_t colour, int32_t normalColour,
                          bool resetOthers) {
  std::vector<ShelfEntry>& list = mode == 1 ? favourites_ : history_;
  int& highlighted = mode == 1 ? highlightedFavourite_ : highlightedHistory_;
  const int r = row.value_or(highlighted);
  if (r < 1 || static_cast<size_t>(r) > list.size()) return;
  highlighted = r;
  if (resetOthers)
    for (ShelfEntry& e : list)
      if (e.RowColour != normalColour) e.RowColour = normalColour, e.Dirty = true;
  ShelfEntry& chosen = list[static_cast<size_t>(r - 1)];
  chosen.RowColour = colour;
  chosen.Dirty = true;
}

void Bookshelf::HighlightFavourite(std::optional<int> row, int32_t colour, int32_t normalColour, bool resetOthers) {
  std::lock_guard lock(lock_);
  Highlight(1, row, colour, normalColour, resetOthers);
}

void Bookshelf::HighlightHistory(std::optional<int> row, int32_t colour, int32_t normalColour, bool resetOthers) {
  std::lock_guard lock(lock_);
  Highlight(2, row, colour, normalColour, resetOthers);
}

void Bookshelf::RecolourRows(int32_t colour, int32_t normalColour) {
  std::lock_guard lock(lock_);
  for (int mode : {1, 2}) {
    for (ShelfEntry& e : *ListOf(mode))
      if (e.RowColour != normalColour) e.RowColour = normalColour, e.Dirty = true;
    Highlight(mode, std::nullopt, colour, normalColour, false);
  }
}

int Bookshelf::HitRow(int x, int y, bool* inCorner) const {
  const int h = ShelfRowHeight(mode_);
  const std::vector<ShelfEntry>* list = ListOf(mode_);
  if (!h || !list || y < 0) return 0;
  const int row = y / h + 1;
  if (static_cast<size_t>(row) > list->size()) return 0;
  if (inCorner) *inCorner = x >= ShelfCanvasWidth - DeleteCornerSize && y % h <= DeleteCornerSize;
  return row;
}

void Bookshelf::OnLeftPress(int x, int y) {
  ShelfCallback callback;
  int row = 0, mode = 0;
  {
    std::lock_guard lock(lock_);
    bool corner = false;
    row = HitRow(x, y, &corner);
    if (!row) return;
    mode = mode_;
    if (corner) {
      callback = deleteCallback_;
    } else {
      const ShelfColours c = colours_ ? colours_() : ShelfColours{};
      Highlight(mode_, row, c.Highlight, c.Background, true);
    }
  }
  if (callback)
    callback(row, mode);
  else
    Redraw(false);
}

void Bookshelf::OnDoubleClick(int x, int y) {
  ShelfCallback callback;
  int row = 0, mode = 0;
  {
    std::lock_guard lock(lock_);
    row = HitRow(x, y, nullptr);
    if (!row) return;
    mode = mode_;
    callback = openCallback_;
  }
  if (callback) callback(row, mode);
}

std::vector<int> Bookshelf::OnMouseMove(int x, int y) {
  std::lock_guard lock(lock_);
  std::vector<int> changed;
  bool corner = false;
  const int row = HitRow(x, y, &corner);
  if (!row) return changed;  // a lit icon stays lit
  std::vector<ShelfEntry>& list = *ListOf(mode_);
  for (size_t i = 0; i < list.size(); ++i) {
    const bool hot = corner && i + 1 == static_cast<size_t>(row);
    if (list[i].DeleteIconHot != hot) {
      list[i].DeleteIconHot = hot;
      changed.push_back(static_cast<int>(i));
    }
  }
  return changed;
}

Bookshelf::RowsInView Bookshelf::SnapshotRows(int first, int last) const {
  std::lock_guard lock(lock_);
  RowsInView out;
  out.Mode = mode_;
  const std::vector<ShelfEntry>* list = ListOf(mode_);
  if (!list) return out;
  out.Count = static_cast<int>(list->size());
  first = std::clamp(first, 0, out.Count);
  last = std::clamp(last, first, out.Count);
  out.First = first;
  out.Rows.assign(list->begin() + first, list->begin() + last);
  return out;
}

int Bookshelf::RowCount(int mode) const {
  std::lock_guard lock(lock_);
  const std::vector<ShelfEntry>* list = ListOf(mode);
  return list ? static_cast<int>(list->size()) : 0;
}

void Bookshelf::SetDeleteIconHot(int rowIndex, bool hot) {
  std::lock_guard lock(lock_);
  std::vector<ShelfEntry>* list = ListOf(mode_);
  if (list && rowIndex >= 0 && static_cast<size_t>(rowIndex) < list->size())
    (*list)[static_cast<size_t>(rowIndex)].DeleteIconHot = hot;
}

std::vector<int> Bookshelf::TakeDirtyRows() {
  std::lock_guard lock(lock_);
  std::vector<int> rows;
  std::vector<ShelfEntry>* list = ListOf(mode_);
  if (!list) return rows;
  for (size_t i = 0; i < list->size(); ++i)
    if ((*list)[i].Dirty) (*list)[i].Dirty = false, rows.push_back(static_cast<int>(i));
  return rows;
}

std::vector<ShelfEntry> Bookshelf::Favourites() const {
  std::lock_guard lock(lock_);
  return favourites_;
}

std::vector<ShelfEntry> Bookshelf::History() const {
  std::lock_guard lock(lock_);
  return history_;
}
