// Writing a file the safe way: the new bytes go to a temporary file in the
// target's own folder, which is renamed over the target only when every
// write and the flush have succeeded. Until then the old file stays whole,
// and a failure or an abandoned write leaves no temporary file behind.
//
// The user's file stays where it is and as it is protected:
// - a target that is a symbolic link is written through to the file it
//   names, so the link stays a link;
// - a target the user may not write (no write permission, even for root)
//   is refused, never renamed over;
// - a replaced file keeps its permission bits.
// The temporary name is short and fixed in length (".qv-XXXXXX.tmp"), so
// any name the file system takes for the target can be written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file a write to `path` lands in: symbolic links followed to the file
// they name (relative links against the link's folder), the rest as given.
// A link that names no file yet gives the file it names; a loop of links
// gives `path` itself (the write then fails).
std::filesystem::path ResolveWriteTarget(const std::filesystem::path& path);

class ReplacingFile {
 public:
  explicit ReplacingFile(const std::filesystem::path& target);
  // Removes the temporary file unless Commit succeeded.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // False when the target may not be written or no temporary file could be
  // made; Error() says why.
  bool Opened() const { return fd_ >= 0 || committed_; }
  // Writes every byte or fails; a failure sticks and Commit then fails.
  bool Write(std::string_view bytes);
  // Marks the file failed: Commit will not replace the target.
  void Fail();
  // Flushes to the disk and renames onto the target. False, with the target
  // untouched, after any failure.
  bool Commit();
  // The errno of the first failure, 0 when none.
  int Error() const { return error_; }
  // The file that will be replaced (links resolved).
  const std::filesystem::path& Target() const { return target_; }
  const std::filesystem::path& TemporaryPath() const { return temp_; }

 private:
  void Abandon();
  std::filesystem::path target_, temp_;
  int fd_ = -1;
  int error_ = 0;
  bool committed_ = false;
};

// Replaces `target` with `bytes` as above. On failure *error (when given)
// receives the errno.
bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view bytes, int* error = nullptr);

// Removes the temporary files that a killed writer left in `directory`:
// names of the form ReplacingFile uses, and the forms earlier versions
// used: one of `olderPrefixes` followed by six letters or digits (mkstemp's
// form) or by a process number. A file another live
// writer still holds is left alone. Returns how many were removed.
int RemoveLeftoverTemporaries(const std::filesystem::path& directory,
                              const std::vector<std::string>& olderPrefixes = {});

}  // namespace platform
