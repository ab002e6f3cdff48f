/*
 * Replaces a file by filling a uniquely named sibling and renaming it over the target, so the real
 * name changes in a single system call. Writing and cleanup build on the same prefix, suffix and
 * random length, which is how leftovers of a crash are recognised later. The internal helpers hand
 * back errno values, and the public functions turn them into error text.
 */
#include "core/common/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/common/text.hpp"

namespace quillo {
namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempRandomLength = 6;  // mkstemps' XXXXXX

std::string temp_prefix(std::string_view file_name) {
  std::string prefix = ".";
  prefix += file_name;
  prefix += '.';
  return prefix;
}

// Closes on every path so that an early return cannot leak the descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // close() reports deferred write errors (NFS, some FUSE file systems).
  int close() {
    int rc = ::close(fd_);
    // Keeps the destructor from closing the number again, when another thread may already have
    // been given it.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view content) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    // A write may take fewer bytes than asked: if 4 of 10 are accepted, the next round sends the
    // remaining 6.
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

int fsync_directory(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;  // EINVAL: fs without dir fsync
  return 0;
}

}  // namespace

Status ensure_private_directory(const std::filesystem::path& dir) {
  std::filesystem::path current;
  for (const auto& part : dir) {
    current /= part;
    // EEXIST is also the answer for a plain file of that name, hence the stat after the loop.
    // Directories that already exist keep their mode.
    if (::mkdir(current.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return make_error("cannot create the directory " + current.string() + ": " + errno_text(errno));
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return make_error(errno_text(errno));
  if (!S_ISDIR(st.st_mode)) return make_error(dir.string() + " is not a directory");
  return ok_status();
}

Status write_file_atomically(const std::filesystem::path& dir, std::string_view file_name,
                             std::string_view content) {
  if (auto made = ensure_private_directory(dir); !made) return made;

  std::string temp_path = (dir / (temp_prefix(file_name) + std::string(kTempRandomLength, 'X') +
                                  std::string(kTempSuffix)))
                              .string();
  // Fills in the X's inside temp_path itself, so the later rename and unlink use the real name.
  Fd fd(::mkostemps(temp_path.data(), static_cast<int>(kTempSuffix.size()), O_CLOEXEC));
  if (fd.get() < 0) return make_error(errno_text(errno));

  // The error number comes in as an argument because close and unlink may overwrite errno.
  auto fail = [&](int error_number) {
    if (fd.get() >= 0) fd.close();
    ::unlink(temp_path.c_str());
    return make_error(errno_text(error_number));
  };

  if (int err = write_all(fd.get(), content); err != 0) return fail(err);
  // Without this flush a power loss after the rename can leave an empty file
  // under the real name on delayed-allocation file systems.
  if (::fsync(fd.get()) != 0) return fail(errno);
  // Must come before the rename: a write error reported here still leaves the old file in place.
  if (fd.close() != 0) return fail(errno);

  std::filesystem::path target = dir / std::string(file_name);
  if (::rename(temp_path.c_str(), target.c_str()) != 0) return fail(errno);
  // The temporary name is gone by now and nothing can be undone, so this does not go through fail.
  if (int err = fsync_directory(dir); err != 0) {
    return make_error("the new content is in place but could not be flushed to disk: " +
                      errno_text(err));
  }
  return ok_status();
}

bool is_temp_file_of(std::string_view candidate, std::string_view file_name) {
  std::string prefix = temp_prefix(file_name);
  // For "a.json" the prefix ".a.json." has 8 characters, so a match has 8 + 6 + 4 = 18.
  if (candidate.size() != prefix.size() + kTempRandomLength + kTempSuffix.size()) return false;
  if (!candidate.starts_with(prefix) || !candidate.ends_with(kTempSuffix)) return false;
  for (char c : candidate.substr(prefix.size(), kTempRandomLength)) {
    if (!is_ascii_alnum(c)) return false;
  }
  return true;
}

// Must not run during a write of the same file: the live temporary matches too, and its rename
// would then fail.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir, std::string_view file_name) {
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!is_temp_file_of(name, file_name)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace quillo
