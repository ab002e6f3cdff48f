#include "core/store/store_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "core/common/json_input.hpp"
#include "core/common/atomic_file.hpp"
#include "core/common/text.hpp"
#include "core/common/utf8.hpp"

namespace quillo::store {
namespace {

// Leaves room for the temporary file's extra characters within NAME_MAX.
constexpr std::size_t kMaxNameLength = 200;
constexpr std::string_view kExtension = ".json";

// Names and parser messages may carry arbitrary bytes; errors must stay
// readable single lines and valid UTF-8 for the windows.
std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string not_loaded(std::string_view name) { return "Store not loaded: " + printable(name); }

std::string cannot_write(std::string_view name, std::string_view why) {
  return "Cannot write to " + std::string(name) + ": " + std::string(why);
}
constexpr std::string_view kNotUtf8 = "the key or the value is not valid UTF-8 text";

// What identifies one version of the file on disk. A save replaces the inode,
// an editor either does that too or changes size or modification time.
struct DiskSignature {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  bool operator==(const DiskSignature&) const = default;
};
using Signature = std::optional<DiskSignature>;  // nullopt: no file

DiskSignature signature_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec),
          static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

Signature stat_signature(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return signature_of(st);
}

std::string json_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::null: return "null";
    default: return "a number";
  }
}

// "parse error at line 1, column 9: ...; last read: '<raw bytes>'" → the
// position and the reason only.
std::string describe_parse_error(std::string_view what) {
  if (auto last_read = what.find("; last read"); last_read != what.npos)
    what = what.substr(0, last_read);
  return printable(what);
}

Result<Json> parse_object(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return make_error("the file is empty");
  }
  JsonInput parsed = parse_json_input(text);
  if (parsed.too_deep) return make_error(parsed.error());
  if (!parsed.ok())
    return make_error("not valid JSON: " + describe_parse_error(parsed.syntax_error));
  if (!parsed.value.is_object()) {
    return make_error("the top level is " + json_kind(parsed.value) + ", not an object");
  }
  return std::move(parsed.value);
}

struct DiskContent {
  Signature signature;       // nullopt: the file does not exist
  std::optional<Json> data;  // nullopt: the file does not exist
};

// Errors are the bare problem; the caller names the file.
Result<DiskContent> read_store_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return DiskContent{};
    return make_error(errno_text(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno;
    ::close(fd);
    return make_error(S_ISREG(st.st_mode) ? errno_text(err) : "not a regular file");
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return make_error(errno_text(err));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto parsed = parse_object(text);
  if (!parsed) return parsed.error();
  return DiskContent{signature_of(st), std::move(parsed).value()};
}

// Catches at the door what could only fail later, at save time, where the
// caller would no longer know which write was at fault: every text in the
// value is UTF-8, so saving it cannot fail. Walked rather
// than serialised: a page writes whole lists, and a text built only to be
// thrown away costs as much as the save itself.
bool serialisable(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return utf8::is_valid(value.get_ref<const std::string&>());
    case Json::value_t::array:
      for (const Json& item : value) {
        if (!serialisable(item)) return false;
      }
      return true;
    case Json::value_t::object:
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!utf8::is_valid(it.key()) || !serialisable(*it)) return false;
      }
      return true;
    default: return true;
  }
}

}  // namespace

Status validate_store_name(std::string_view name) {
  bool valid = name.size() > kExtension.size() && name.size() <= kMaxNameLength &&
               name.ends_with(kExtension);
  for (char c : name) {
    if (!is_ascii_alnum(c) && c != '.' && c != '_' && c != '-') valid = false;
  }
  if (valid) return ok_status();
  return make_error("Invalid store name \"" + printable(name) +
                    "\": expected a plain file name of letters, digits, '.', '_' or '-' "
                    "ending in \".json\"");
}

struct StoreService::File {
  enum class State { Unloaded, Loaded, Failed };

  // Serialises this file's disk access (load, save) so saves land in the
  // order their snapshots were taken.
  std::mutex io;

  // Guards everything below. Never held across I/O, so readers and writers
  // of the copy do not wait for the disk.
  std::mutex mutex;
  State state = State::Unloaded;
  Json data = Json::object();
  std::string error;  // why the last load failed, when Failed
  // Unsaved changes exist while version != saved_version.
  std::uint64_t version = 0;
  std::uint64_t saved_version = 0;
  Signature disk;  // the file as last read or written by us

  // A key's revision is the version that last changed it: the one in
  // `revisions` when written or deleted since the last load or clear, else
  // `base_revision`, the version of that load or clear.
  Revision base_revision = 0;
  std::map<std::string, Revision, std::less<>> revisions;

  // The JSON text of values read as text: that of the key's current
  // revision, dropped whenever the key (or the whole content) changes.
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> texts;

  Revision revision_of(std::string_view key) const {
    auto it = revisions.find(key);
    return it == revisions.end() ? base_revision : it->second;
  }
  // Every change of one key goes through here.
  Revision changed(std::string_view key) {
    if (auto text = texts.find(key); text != texts.end()) texts.erase(text);
    ++version;
    auto it = revisions.find(key);
    if (it == revisions.end()) {
      revisions.emplace(std::string(key), version);
    } else {
      it->second = version;
    }
    return version;
  }
  // The whole content was replaced: every key has a new revision.
  void replaced() {
    base_revision = ++version;
    revisions.clear();
    texts.clear();
  }
};

namespace {

// Runs fn on the in-memory copy under its lock, or says why it cannot.
template <class F, class Fn>
auto with_copy(F& file, std::string_view name, Fn&& fn) -> decltype(fn(file)) {
  std::lock_guard lock(file.mutex);
  if (file.state == F::State::Failed) return make_error(file.error);
  if (file.state != F::State::Loaded) return make_error(not_loaded(name));
  return fn(file);
}

}  // namespace

StoreService::StoreService(std::filesystem::path directory) : directory_(std::move(directory)) {}
StoreService::~StoreService() = default;

std::shared_ptr<StoreService::File> StoreService::file(std::string_view name) const {
  std::lock_guard lock(files_mutex_);
  auto it = files_.find(name);
  if (it == files_.end()) it = files_.emplace(std::string(name), std::make_shared<File>()).first;
  return it->second;
}

Result<std::shared_ptr<StoreService::File>> StoreService::loaded(std::string_view name) const {
  if (auto valid = validate_store_name(name); !valid) return valid.error();
  std::lock_guard lock(files_mutex_);
  auto it = files_.find(name);
  if (it == files_.end()) return make_error(not_loaded(name));
  return it->second;
}

Status StoreService::load(std::string_view name, const Json& defaults) {
  if (auto valid = validate_store_name(name); !valid) return valid;
  const std::string label(name);
  if (!defaults.is_object() || !serialisable(defaults)) {
    return make_error("Failed to load " + label +
                      ": the defaults must be an object of valid UTF-8 text");
  }
  auto f = file(name);
  std::lock_guard io(f->io);
  const auto path = directory_ / label;
  remove_stale_temp_files(directory_, name);

  bool refresh = false;
  Signature known;  // stable while we hold `io`: only load and save change it
  {
    std::lock_guard lock(f->mutex);
    if (f->state == File::State::Loaded) {
      // Unsaved changes win over an outside edit; they are the newer intent.
      if (f->version != f->saved_version) return ok_status();
      known = f->disk;
      refresh = true;
    }
  }
  if (refresh && stat_signature(path) == known) return ok_status();

  auto content = read_store_file(path);
  std::lock_guard lock(f->mutex);
  if (!content) {
    // Nothing may replace a file we cannot read: refusing every later
    // operation keeps a save from overwriting what the user may still want.
    f->state = File::State::Failed;
    f->error = "Failed to load " + label + ": " + content.error_message();
    f->data = Json::object();
    return make_error(f->error);
  }
  if (refresh && f->version != f->saved_version) return ok_status();  // written while we read
  f->data = content->data ? std::move(*content->data) : defaults;
  f->disk = content->signature;
  f->state = File::State::Loaded;
  f->error.clear();
  f->replaced();
  f->saved_version = f->version;
  return ok_status();
}

Result<std::optional<Json>> StoreService::get(std::string_view name, std::string_view key) const {
  auto entry = read(name, key);
  if (!entry) return entry.error();
  return std::move(entry->value);
}

namespace {
// What every read answers besides the value: the key's revision, whether it
// exists, and whether the caller already holds that revision.
template <class Out, class F>
Out key_read(const F& file, std::string_view key, std::optional<StoreService::Revision> known) {
  Out out;
  out.revision = file.revision_of(key);
  out.exists = file.data.contains(key);
  out.unchanged = known == out.revision;
  return out;
}
}  // namespace

Result<StoreService::Read> StoreService::read(std::string_view name, std::string_view key,
                                              std::optional<Revision> known) const {
  auto f = loaded(name);
  if (!f) return f.error();
  return with_copy(**f, name, [&](File& file) -> Result<Read> {
    auto out = key_read<Read>(file, key, known);
    if (out.exists && !out.unchanged) out.value = *file.data.find(key);
    return out;
  });
}

Result<StoreService::TextRead> StoreService::read_text(std::string_view name,
                                                      std::string_view key,
                                                      std::optional<Revision> known) const {
  auto f = loaded(name);
  if (!f) return f.error();
  return with_copy(**f, name, [&](File& file) -> Result<TextRead> {
    auto out = key_read<TextRead>(file, key, known);
    if (!out.exists || out.unchanged) return out;
    auto cached = file.texts.find(key);
    if (cached == file.texts.end()) {
      // Stored values are valid UTF-8 (checked at the door), so this cannot throw.
      cached = file.texts
                   .emplace(std::string(key),
                            std::make_shared<const std::string>(file.data.find(key)->dump(
                                -1, ' ', false, Json::error_handler_t::replace)))
                   .first;
    }
    out.text = cached->second;
    return out;
  });
}

Status StoreService::set(std::string_view name, std::string_view key, Json value) {
  auto f = loaded(name);
  if (!f) return f.error();
  if (!utf8::is_valid(key) || !serialisable(value)) {
    return make_error(cannot_write(name, kNotUtf8));
  }
  return with_copy(**f, name, [&](File& file) -> Status {
    file.data[std::string(key)] = std::move(value);
    file.changed(key);
    return ok_status();
  });
}

namespace {
// Deep equality that ignores the order of object keys: a page hands back an
// object it read, and JavaScript may have changed the order of its keys.
bool same_value(const Json& a, const Json& b) {
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_value(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_value(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}
}  // namespace

Result<StoreService::Outcome> StoreService::compare_and_set(std::string_view name,
                                                            std::string_view key,
                                                            const Expected& expected, Json value) {
  auto f = loaded(name);
  if (!f) return f.error();
  if (!utf8::is_valid(key) || !serialisable(value)) {
    return make_error(cannot_write(name, kNotUtf8));
  }
  return with_copy(**f, name, [&](File& file) -> Result<Outcome> {
    auto it = file.data.find(key);
    bool unchanged = false;
    if (const auto* revision = std::get_if<ExpectedRevision>(&expected)) {
      unchanged = file.revision_of(key) == revision->revision;
    } else {
      const auto& was = std::get<std::optional<Json>>(expected);
      unchanged = it == file.data.end() ? !was.has_value()
                                        : was.has_value() && same_value(*it, *was);
    }
    if (!unchanged) return Outcome{false, file.revision_of(key)};
    if (it == file.data.end()) {
      file.data[std::string(key)] = std::move(value);
    } else {
      *it = std::move(value);
    }
    return Outcome{true, file.changed(key)};
  });
}

namespace {

const char* const kPiecesDoNotFit =
    "the list changes do not fit the stored list (an item out of range or used twice, or a "
    "merge into an item that is not an object)";

// Checked before anything moves, so a bad piece leaves the list as it was.
Status pieces_fit(const Json& list, const std::vector<StoreService::ListPiece>& pieces) {
  if (!list.is_array()) return make_error("the stored value is not a list");
  std::vector<bool> used(list.size(), false);
  auto take = [&](std::size_t from, std::size_t count) {
    if (from > used.size() || count > used.size() - from) return false;
    for (std::size_t i = from; i < from + count; ++i) {
      if (used[i]) return false;
      used[i] = true;
    }
    return true;
  };
  for (const auto& piece : pieces) {
    bool fits = true;
    if (const auto* kept = std::get_if<StoreService::KeptItems>(&piece)) {
      fits = take(kept->from, kept->count);
    } else if (const auto* merged = std::get_if<StoreService::MergedItem>(&piece)) {
      fits = take(merged->from, 1) && list[merged->from].is_object();
    }
    if (!fits) return make_error(kPiecesDoNotFit);
  }
  return ok_status();
}

bool pieces_serialisable(const std::vector<StoreService::ListPiece>& pieces) {
  for (const auto& piece : pieces) {
    if (const auto* merged = std::get_if<StoreService::MergedItem>(&piece)) {
      if (!serialisable(merged->fields)) return false;
    } else if (const auto* added = std::get_if<StoreService::NewItem>(&piece)) {
      if (!serialisable(added->value)) return false;
    }
  }
  return true;
}

// The new list; the read one stays whole, to be put back if a save fails.
Json rebuilt(const Json& list, std::vector<StoreService::ListPiece>& pieces) {
  Json out = Json::array();
  for (auto& piece : pieces) {
    if (const auto* kept = std::get_if<StoreService::KeptItems>(&piece)) {
      for (std::size_t i = kept->from; i < kept->from + kept->count; ++i) out.push_back(list[i]);
    } else if (const auto* merged = std::get_if<StoreService::MergedItem>(&piece)) {
      Json item = list[merged->from];
      item.update(merged->fields);
      out.push_back(std::move(item));
    } else {
      out.push_back(std::move(std::get<StoreService::NewItem>(piece).value));
    }
  }
  return out;
}

}  // namespace

Result<StoreService::Outcome> StoreService::compare_and_patch(std::string_view name,
                                                              std::string_view key,
                                                              Revision revision,
                                                              std::vector<ListPiece> pieces,
                                                              bool save_after) {
  auto f = loaded(name);
  if (!f) return f.error();
  if (!utf8::is_valid(key) || !pieces_serialisable(pieces)) {
    return make_error(cannot_write(name, kNotUtf8));
  }
  Json before;
  auto outcome = with_copy(**f, name, [&](File& file) -> Result<Outcome> {
    if (file.revision_of(key) != revision) return Outcome{false, file.revision_of(key)};
    auto it = file.data.find(key);
    if (it == file.data.end()) return make_error(cannot_write(name, kPiecesDoNotFit));
    if (auto fits = pieces_fit(*it, pieces); !fits) {
      return make_error(cannot_write(name, fits.error_message()));
    }
    Json after = rebuilt(*it, pieces);
    before = std::exchange(*it, std::move(after));
    return Outcome{true, file.changed(key)};
  });
  if (!outcome || !outcome->written || !save_after) return outcome;
  auto saved = save(name);
  if (saved) return outcome;
  // Put back only over our own write: a later change is someone else's intent.
  (void)with_copy(**f, name, [&](File& file) -> Status {
    if (file.revision_of(key) == outcome->revision) {
      file.data[std::string(key)] = std::move(before);
      file.changed(key);
    }
    return ok_status();
  });
  return saved.error();
}

Result<bool> StoreService::remove(std::string_view name, std::string_view key) {
  auto f = loaded(name);
  if (!f) return f.error();
  return with_copy(**f, name, [&](File& file) -> Result<bool> {
    auto it = file.data.find(key);
    if (it == file.data.end()) return false;
    file.data.erase(it);
    file.changed(key);
    return true;
  });
}

Status StoreService::clear(std::string_view name) {
  auto f = loaded(name);
  if (!f) return f.error();
  return with_copy(**f, name, [&](File& file) -> Status {
    file.data = Json::object();
    file.replaced();
    return ok_status();
  });
}

Result<std::vector<std::string>> StoreService::keys(std::string_view name) const {
  auto f = loaded(name);
  if (!f) return f.error();
  return with_copy(**f, name, [&](File& file) -> Result<std::vector<std::string>> {
    std::vector<std::string> out;
    out.reserve(file.data.size());
    for (const auto& [key, value] : file.data.items()) out.push_back(key);
    return out;
  });
}

Result<Json> StoreService::entries(std::string_view name) const {
  auto f = loaded(name);
  if (!f) return f.error();
  return with_copy(**f, name, [&](File& file) -> Result<Json> { return file.data; });
}

Status StoreService::save(std::string_view name) {
  auto f = loaded(name);
  if (!f) return f.error();
  const std::string label(name);
  std::lock_guard io((*f)->io);

  // The snapshot is the file's text, made under the lock: a copy of the
  // data to serialise outside it would cost as much again (a prompt list is
  // hundreds of KiB) and be thrown away.
  struct Snapshot {
    std::string text;
    std::uint64_t version;
  };
  auto snapshot = with_copy(**f, name, [&](File& file) -> Result<Snapshot> {
    try {
      return Snapshot{file.data.dump(2) + "\n", file.version};
    } catch (const Json::exception&) {
      return make_error("Failed to save " + label + ": a value is not valid UTF-8 text");
    }
  });
  if (!snapshot) return snapshot.error();
  const std::string& text = snapshot->text;
  if (auto written = write_file_atomically(directory_, label, text); !written) {
    return make_error("Failed to save " + label + ": " + written.error_message());
  }
  auto signature = stat_signature(directory_ / label);
  std::lock_guard lock((*f)->mutex);
  (*f)->disk = signature;
  (*f)->saved_version = snapshot->version;
  return ok_status();
}

}  // namespace quillo::store
