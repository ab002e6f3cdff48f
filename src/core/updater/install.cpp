/*
 * Unpacks an update package into a staging folder beside the installed versions and then points
 * the `current` link at it. install_package drives this: it clears leftovers, lets extract read
 * the tar stream and flush what it writes, renames the staging folder, swaps the link and finally
 * deletes old versions. The order carries the guarantee: contents reach the disk before the folder
 * gets its final name, and that name before the link uses it. Finding the installed copy is
 * separate and rests on layout_root, which of_program and stable_program_path share.
 */
#include "core/updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/common/atomic_file.hpp"
#include "core/common/text.hpp"

namespace quillo::updater {

namespace fs = std::filesystem;

namespace {

// Tar works in blocks of this size: a header fills one, and member data is padded to a whole
// number of them.
constexpr std::size_t kBlock = 512;
// Marks a folder as unfinished, so the next install_package can recognise and delete it.
constexpr std::string_view kStagingPrefix = ".staging-";

Error failed(std::string_view what, int error_number) {
  return make_error("Failed to install the update: " + std::string(what) + ": " +
                    errno_text(error_number));
}

Error bad_package(std::string_view why) {
  return make_error("Failed to install the update: the package is damaged (" + std::string(why) +
                    ")");
}

void step_done(const StepHook& step) {
  if (step) step();
}

// Works for folders as well as files; flushing a folder makes the names created or renamed in it
// durable.
Status sync_path(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed("cannot open " + path.filename().string(), errno);
  int rc = ::fsync(fd);
  // close() may overwrite errno, so the value from fsync is kept first.
  int saved = errno;
  ::close(fd);
  if (rc != 0) return failed("cannot write " + path.filename().string() + " to disk", saved);
  return ok_status();
}

// A member path of the archive, made safe: relative, no "." or ".." parts.
std::optional<fs::path> safe_member_path(std::string_view name) {
  fs::path out;
  while (!name.empty()) {
    auto slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    if (part == "..") return std::nullopt;
    // Dropping empty parts also makes an absolute name relative: "/a//./b" gives "a/b". "a/../b"
    // is refused outright, and "./" leaves nothing, which the caller sees as nullopt too.
    if (!part.empty() && part != ".") out /= std::string(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Skips leading spaces and NULs, then reads digits up to the first other character: "0000644"
// gives 420. A field without digits gives nullopt rather than zero. The widest field read here has
// twelve digits, or 36 bits, so the value cannot overflow.
std::optional<std::uint64_t> octal_field(const char* field, std::size_t width) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  while (i < width && (field[i] == ' ' || field[i] == '\0')) ++i;
  bool any = false;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
    value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
    any = true;
  }
  if (!any) return std::nullopt;
  return value;
}

// Owns the zlib handle and closes it once, which is why copying is deleted. zlib passes input
// without a gzip header through unchanged, so a plain tar reads the same way. is_open() must be
// checked before read().
class GzReader {
 public:
  explicit GzReader(const fs::path& path) : file_(gzopen(path.c_str(), "rb")) {}
  ~GzReader() {
    if (file_) gzclose(file_);
  }
  GzReader(const GzReader&) = delete;
  GzReader& operator=(const GzReader&) = delete;
  bool is_open() const { return file_ != nullptr; }

  // Exactly `size` bytes, or false at a short read or a decoding error.
  bool read(char* out, std::size_t size) {
    while (size > 0) {
      // gzread takes an unsigned count and returns an int, so large requests go in pieces of at
      // most 1 MiB. It may also deliver less than asked, hence the loop.
      int got = gzread(file_, out, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 20)));
      if (got <= 0) return false;
      out += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  gzFile file_;
};

// Copies one member from the stream to a new file. On success it has also consumed the padding, so
// the reader stands at the next header.
Status write_member(GzReader& in, const fs::path& target, std::uint64_t size, bool executable,
                    const StepHook& step) {
  // O_EXCL fails on an existing path, so a file listed twice ends the install instead of being
  // overwritten.
  int fd =
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, executable ? 0755 : 0644);
  if (fd < 0) return failed("cannot create " + target.filename().string(), errno);
  std::vector<char> buffer(1 << 16);
  std::uint64_t left = size;
  Status status;
  while (left > 0 && status) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    if (!in.read(buffer.data(), n)) {
      status = bad_package("a file is cut short");
      break;
    }
    // write() may take only part of the data, and a signal may interrupt it. A real error leaves
    // just this inner loop; the `status` test of the outer loop then ends the copying.
    for (std::size_t off = 0; off < n;) {
      ssize_t w = ::write(fd, buffer.data() + off, n - off);
      if (w < 0) {
        if (errno == EINTR) continue;
        status = failed("cannot write " + target.filename().string(), errno);
        break;
      }
      off += static_cast<std::size_t>(w);
    }
    left -= n;
    step_done(step);
  }
  // The data must be on disk before the version can become current, and close() alone does not
  // ensure that.
  if (status && ::fsync(fd) != 0)
    status = failed("cannot write " + target.filename().string(), errno);
  ::close(fd);
  // For 700 bytes the last block holds 188, so 324 are skipped. The outer modulo turns the 512
  // that an exact multiple would give into 0.
  if (status) {
    // The tar padding up to the next block.
    std::size_t pad = static_cast<std::size_t>((kBlock - size % kBlock) % kBlock);
    std::array<char, kBlock> skip{};
    if (pad && !in.read(skip.data(), pad)) status = bad_package("a file is cut short");
  }
  return status;
}

Status skip_bytes(GzReader& in, std::uint64_t size) {
  // Rounds up to whole blocks: 700 bytes become 1024, so two blocks are read; a size of 0 reads
  // none.
  std::uint64_t padded = (size + kBlock - 1) / kBlock * kBlock;
  std::array<char, kBlock> skip{};
  for (std::uint64_t i = 0; i < padded; i += kBlock) {
    if (!in.read(skip.data(), kBlock)) return bad_package("an entry is cut short");
  }
  return ok_status();
}

Status extract(const fs::path& package, const fs::path& into, const StepHook& step) {
  GzReader in(package);
  if (!in.is_open()) return failed("cannot open the package", errno);
  std::vector<fs::path> dirs{into};
  std::optional<std::string> long_name;
  for (;;) {
    std::array<char, kBlock> header{};
    if (!in.read(header.data(), kBlock)) return bad_package("it ends before its end marker");
    // A block of zeros marks the end of the archive. Running out of input before one is an error,
    // which catches a truncated package.
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) break;
    auto size = octal_field(header.data() + 124, 12);
    auto mode = octal_field(header.data() + 100, 8);
    if (!size || !mode) return bad_package("an entry header is malformed");
    char type = header[156];
    std::string name;
    // A name saved from an 'L' entry replaces the header's own and is used up by the next header.
    if (long_name) {
      name = *long_name;
      long_name.reset();
    } else {
      // Both fields may fill their full width without a terminator, so strnlen bounds them. The
      // prefix counts only under the ustar magic: "a/b" and "c" then give "a/b/c".
      std::string_view prefix(header.data() + 345, strnlen(header.data() + 345, 155));
      std::string_view base(header.data(), strnlen(header.data(), 100));
      bool ustar = std::memcmp(header.data() + 257, "ustar", 5) == 0;
      name = ustar && !prefix.empty() ? std::string(prefix) + "/" + std::string(base)
                                      : std::string(base);
    }
    if (type == 'L') {  // GNU long name: the next entry's name is the data
      // Checked before the string is allocated, so a header cannot demand an arbitrary amount of
      // memory.
      if (*size > 4096) return bad_package("an entry name is too long");
      std::string data(static_cast<std::size_t>(*size), '\0');
      if (!in.read(data.data(), data.size())) return bad_package("an entry is cut short");
      std::size_t pad = static_cast<std::size_t>((kBlock - *size % kBlock) % kBlock);
      std::array<char, kBlock> skip{};
      if (pad && !in.read(skip.data(), pad)) return bad_package("an entry is cut short");
      // Going through c_str() cuts the name at its first NUL, which drops a terminator stored with
      // the data.
      long_name = std::string(data.c_str());
      continue;
    }
    if (type == 'x' || type == 'g') {  // pax attributes: nothing we use
      // The data still has to be read past, or the next block taken as a header would be attribute
      // text.
      if (auto s = skip_bytes(in, *size); !s) return s;
      continue;
    }
    auto relative = safe_member_path(name);
    if (!relative) {
      // Adding "/x" tells an entry for the root from a forbidden one: "./" becomes ".//x", which
      // reduces to "x", so it is skipped, while ".." becomes "../x" and is still refused.
      if (type == '5' && safe_member_path(name + "/x")) continue;  // "./" itself
      return bad_package("an entry lies outside the package: " + name);
    }
    fs::path target = into / *relative;
    std::error_code ec;
    // A file may come before its folder's entry, or the folder may have no entry at all.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return failed("cannot create a folder", ec.value());
    if (type == '5') {
      // EEXIST is accepted because an earlier member may already have created this folder as its
      // parent.
      if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) {
        return failed("cannot create a folder", errno);
      }
      dirs.push_back(target);
    } else if (type == '0' || type == '\0' || type == '7') {
      // Any execute bit makes the file 0755, otherwise it is 0644; the other archived mode bits
      // are not carried over.
      bool executable = (*mode & 0111) != 0;
      if (auto s = write_member(in, target, *size, executable, step); !s) return s;
    } else {
      return bad_package("unsupported entry type for " + name);
    }
    step_done(step);
  }
  // Folders made implicitly for files are flushed too.
  for (const auto& entry : fs::recursive_directory_iterator(into)) {
    if (entry.is_directory()) dirs.push_back(entry.path());
  }
  // Flushing a file does not cover its name in the folder, so the folders are flushed as well. One
  // that had its own entry appears twice here, which only repeats the flush.
  for (const auto& dir : dirs) {
    if (auto s = sync_path(dir); !s) return s;
  }
  return ok_status();
}

std::string random_suffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 6> bytes{};
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    [[maybe_unused]] auto n = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
  }
  std::string out;
  // Subtracting 1 leaves out the string's terminator, giving 36 characters: byte 0 maps to 'a' and
  // byte 37 to 'b'.
  for (unsigned char b : bytes) out.push_back(kChars[b % (sizeof kChars - 1)]);
  return out;
}

bool is_executable_file(const fs::path& path) {
  struct stat st {};
  // The regular-file test is needed because X_OK also succeeds on folders that may be entered.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

namespace {

// The root of the installed copy `program` runs from:
// <root>/versions/<version>/bin/quillo with <root>/current a link.
std::optional<fs::path> layout_root(const fs::path& program) {
  std::error_code ec;
  // Resolving links first turns a start through `current` into the real version folder.
  fs::path real = fs::canonical(program, ec);
  if (ec) return std::nullopt;
  // From /r/versions/1.2/bin/quillo the three steps up pass bin and 1.2 and end at /r/versions.
  fs::path versions = real.parent_path().parent_path().parent_path();
  fs::path root = versions.parent_path();
  if (real.parent_path().filename() != "bin" || versions.filename() != "versions" ||
      !fs::is_symlink(root / "current", ec) || !fs::is_directory(versions, ec)) {
    return std::nullopt;
  }
  return root;
}

}  // namespace

Result<InstallLayout> InstallLayout::of_program(const fs::path& program) {
  auto root = layout_root(program);
  // Both folders must be writable: the link is replaced in the root, and version folders are
  // created and deleted in versions/.
  if (!root || ::access(root->c_str(), W_OK) != 0 ||
      ::access((*root / "versions").c_str(), W_OK) != 0) {
    return make_error(std::string(kPackageManagerError));
  }
  std::error_code ec;
  // <root>/versions/<version>/bin/quillo: the folder two levels up.
  return InstallLayout(*root, fs::canonical(program, ec).parent_path().parent_path());
}

void remove_download_leftovers(const InstallLayout& layout) {
  std::error_code ec;
  // With `ec` an unreadable root gives an empty loop and failed removals are ignored, so this
  // cleanup reports nothing.
  for (const auto& entry : fs::directory_iterator(layout.root(), ec)) {
    if (entry.path().filename().string().rfind(kDownloadPrefix, 0) == 0) {
      fs::remove(entry.path(), ec);
    }
  }
}

fs::path stable_program_path(const fs::path& program) {
  auto root = layout_root(program);
  // `current` is left unresolved on purpose; resolving it would tie the path to the version
  // installed now.
  return root ? *root / "current" / std::string(kProgramInVersion) : program;
}

Result<fs::path> InstallLayout::current_program() const {
  std::error_code ec;
  // Fails when the link dangles or the version folder lacks the program.
  fs::path program = fs::canonical(current_link() / std::string(kProgramInVersion), ec);
  if (ec) {
    return make_error("The installed program cannot be found: " + ec.message());
  }
  if (!is_executable_file(program)) {
    return make_error("The installed program is not executable: " + program.string());
  }
  return program;
}

Status install_package(const InstallLayout& layout, const fs::path& package,
                       std::string_view version, const StepHook& step) {
  const fs::path versions = layout.versions_dir();
  std::error_code ec;
  // What an earlier, interrupted install left behind.
  for (const auto& entry : fs::directory_iterator(versions, ec)) {
    if (entry.path().filename().string().rfind(kStagingPrefix, 0) == 0) {
      fs::remove_all(entry.path(), ec);
    }
  }
  for (const auto& entry : fs::directory_iterator(layout.root(), ec)) {
    if (entry.path().filename().string().rfind(".current-", 0) == 0) fs::remove(entry.path(), ec);
  }
  step_done(step);

  // Staging inside versions/ keeps the later rename within one folder, so it moves the finished
  // tree in a single step. mkdtemp writes the unique name into the string itself.
  std::string staging_template = (versions / (std::string(kStagingPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(staging_template.data())) return failed("cannot create a folder", errno);
  // mkdtemp creates the folder with mode 0700; the chmod lets other users read and enter it.
  const fs::path staging = staging_template;
  ::chmod(staging.c_str(), 0755);
  step_done(step);
  Status unpacked = extract(package, staging, step);
  // Tested while still in staging, so a package without a program never gets a version name.
  if (unpacked && !is_executable_file(staging / std::string(kProgramInVersion))) {
    unpacked = bad_package("it holds no program");
  }
  if (!unpacked) {
    fs::remove_all(staging, ec);
    return unpacked;
  }

  // A folder of this version may exist already (an earlier install of it);
  // the new one takes a name of its own, so nothing current is ever touched.
  std::string name(version);
  // A second install of "1.4" becomes something like "1.4_k3x9qa".
  if (fs::exists(versions / name, ec)) name += "_" + random_suffix();
  if (::rename(staging.c_str(), (versions / name).c_str()) != 0) {
    int saved = errno;
    fs::remove_all(staging, ec);
    return failed("cannot move the new version into place", saved);
  }
  step_done(step);
  // The new folder's name must be durable before the link refers to it.
  if (auto s = sync_path(versions); !s) return s;
  step_done(step);

  // Read before the swap, since afterwards the link names the new version. If it cannot be read,
  // the path stays empty and matches no folder in the cleanup.
  fs::path previous = fs::read_symlink(layout.current_link(), ec);
  std::string link_template = (layout.root() / ".current-XXXXXX").string();
  // mkstemp reserves a unique name; the symlink takes its place.
  int fd = ::mkstemp(link_template.data());
  if (fd < 0) return failed("cannot create a link", errno);
  ::close(fd);
  ::unlink(link_template.c_str());
  // A relative target is resolved from the folder holding the link, so it does not depend on where
  // the root lies.
  fs::path target = fs::path("versions") / name;
  if (::symlink(target.c_str(), link_template.c_str()) != 0) {
    return failed("cannot create a link", errno);
  }
  step_done(step);
  // rename() replaces the old link itself in one step, so `current` exists at every moment.
  if (::rename(link_template.c_str(), layout.current_link().c_str()) != 0) {
    int saved = errno;
    ::unlink(link_template.c_str());
    return failed("cannot switch to the new version", saved);
  }
  step_done(step);
  // Makes the switch durable before any old version is deleted. An error here comes after the
  // rename, so `current` already names the new version.
  if (auto s = sync_path(layout.root()); !s) return s;
  step_done(step);

  // Keep the new version, the one it replaces and the one running; older
  // ones go.
  const std::string running = layout.running_version().filename().string();
  for (const auto& entry : fs::directory_iterator(versions, ec)) {
    std::string entry_name = entry.path().filename().string();
    // Installing 1.5 over 1.4 while 1.3 is still running keeps all three and deletes 1.2. An empty
    // `running` matches no entry.
    if (entry_name == name || entry_name == previous.filename().string() || entry_name == running) {
      continue;
    }
    fs::remove_all(entry.path(), ec);
    step_done(step);
  }
  return ok_status();
}

}  // namespace quillo::updater
