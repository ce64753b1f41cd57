#include "platform/replacing_file.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr std::string_view kTempPrefix = ".qv-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr size_t kTempRandomChars = 6;

// Six letters or digits, different in every call of every thread.
std::string RandomChars() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<uint64_t> serial{0};
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), static_cast<unsigned>(::getpid()),
                       static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
  }();
  uint64_t bits = engine() ^ (serial.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  std::string out;
  for (size_t i = 0; i < kTempRandomChars; ++i) {
    out += kAlphabet[bits % (sizeof kAlphabet - 1)];
    bits /= sizeof kAlphabet - 1;
  }
  return out;
}

bool IsTemporaryName(const std::string& name) {
  return name.size() == kTempPrefix.size() + kTempRandomChars + kTempSuffix.size() &&
         name.starts_with(kTempPrefix) && name.ends_with(kTempSuffix);
}

// Earlier versions named their temporary files after the target: the
// target's name and a tag, then six letters or digits (mkstemp) or a
// process number. Only those forms match, so a user's "config.ini.tmpl"
// is never taken for one.
bool IsOlderTemporaryName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  const std::string_view rest = name.substr(prefix.size());
  auto all = [&](auto&& test) {
    for (char c : rest)
      if (!test(static_cast<unsigned char>(c))) return false;
    return true;
  };
  return (rest.size() == kTempRandomChars && all([](unsigned char c) { return std::isalnum(c) != 0; })) ||
         all([](unsigned char c) { return std::isdigit(c) != 0; });
}

// What the user may do with an existing file: root passes every access
// check, so a file without any write bit counts as read-only for root too.
int CheckWritable(const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
  if (::access(target.c_str(), W_OK) != 0) return errno;
  return 0;
}

}  // namespace

fs::path ResolveWriteTarget(const fs::path& path) {
  fs::path at = path;
  // The kernel's own limit on links in a row.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
    const fs::path to = fs::read_symlink(at, ec);
    if (ec) return path;
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  return path;
}

ReplacingFile::ReplacingFile(const fs::path& target) : target_(ResolveWriteTarget(target)) {
  if ((error_ = CheckWritable(target_)) != 0) return;
  const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  for (int tries = 0; tries < 100; ++tries) {
    temp_ = folder / (std::string(kTempPrefix) + RandomChars() + std::string(kTempSuffix));
    // Exclusive creation: the temporary name is never someone else's file.
    // 0666 lets the umask decide, as for any new file of the user's.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error_ = errno;
    temp_.clear();
    return;
  }
  // Held until the file is renamed or removed: the clean-up of leftovers
  // never takes a file that a live writer is still filling.
  ::flock(fd_, LOCK_EX);
}

ReplacingFile::~ReplacingFile() { Abandon(); }

void ReplacingFile::Abandon() {
  if (fd_ < 0) return;
  if (!committed_) ::unlink(temp_.c_str());
  ::close(fd_);
  fd_ = -1;
}

bool ReplacingFile::Write(std::string_view bytes) {
  if (error_ || fd_ < 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void ReplacingFile::Fail() {
  if (!error_) error_ = ECANCELED;
}

bool ReplacingFile::Commit() {
  if (committed_) return true;
  if (error_ || fd_ < 0) return false;
  // A replaced file keeps the permissions the user gave it.
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0) ::fchmod(fd_, old.st_mode & 07777);
  if (::fsync(fd_) != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    error_ = errno;
    Abandon();
    return false;
  }
  committed_ = true;
  ::close(fd_);
  fd_ = -1;
  // The rename itself reaches the disk with the folder.
  const fs::path folder = temp_.parent_path();
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool ReplaceFileAtomically(const fs::path& target, std::string_view bytes, int* error) {
  ReplacingFile file(target);
  const bool ok = file.Opened() && file.Write(bytes) && file.Commit();
  if (error) *error = ok ? 0 : file.Error();
  return ok;
}

int RemoveLeftoverTemporaries(const fs::path& directory, const std::vector<std::string>& olderPrefixes) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    bool ours = IsTemporaryName(name);
    for (const std::string& prefix : olderPrefixes) ours = ours || IsOlderTemporaryName(name, prefix);
    if (!ours) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A live writer holds its lock until the rename; a killed one held it
    // only while it lived.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(it->path().c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
}

}  // namespace platform
