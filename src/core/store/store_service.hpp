#pragma once
// The key-value store files both windows and the core share: one JSON object
// per file in the data directory, one in-memory copy per file for the whole
// process, so a write by one caller is the next read of every other.
//
// Thread-safe. Disk access of one file is serialised; reads and writes of the
// in-memory copy never wait for the disk.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/result.hpp"

namespace quillo::store {

// A store is named by a plain file name: letters, digits, '.', '_' or '-',
// ending in ".json". Anything that could reach outside the data directory is
// refused.
Status validate_store_name(std::string_view name);

class StoreService {
 public:
  explicit StoreService(std::filesystem::path directory);
  ~StoreService();
  StoreService(const StoreService&) = delete;
  StoreService& operator=(const StoreService&) = delete;

  const std::filesystem::path& directory() const { return directory_; }

  // Opens the file once; later loads share that copy. A missing file starts
  // as `defaults` and is written only by save(). A file that is not JSON, or
  // not an object, fails here and is never overwritten: every later
  // operation on it fails too, until a load finds it repaired. A later load
  // also picks up an edit made outside the program, unless this process
  // holds unsaved changes to the file. Leftover temporary files of a crashed
  // save are removed.
  Status load(std::string_view name, const Json& defaults = Json::object());

  // std::nullopt when the key is absent; a stored null is Json(nullptr).
  Result<std::optional<Json>> get(std::string_view name, std::string_view key) const;

  // A key's revision changes whenever its value may have: a write or delete
  // of the key, a clear, a load that read the file again. It is never given
  // twice in this process, so a caller holding the value of revision R knows
  // its copy is current while the key is still at R, without the value
  // being sent again: a page's prompt list is hundreds of KiB.
  using Revision = std::uint64_t;
  struct Read {
    std::optional<Json> value;  // left empty when `unchanged`
    Revision revision = 0;
    bool exists = false;
    bool unchanged = false;  // the key is still at the revision the caller knew
  };
  Result<Read> read(std::string_view name, std::string_view key,
                    std::optional<Revision> known = std::nullopt) const;

  // As read, with the value as its compact JSON text instead of a copy. The
  // text of a key's revision is written once and shared by every read of
  // that revision until the key changes: both windows read the same list.
  struct TextRead {
    std::shared_ptr<const std::string> text;  // null when absent or `unchanged`
    Revision revision = 0;
    bool exists = false;
    bool unchanged = false;
  };
  Result<TextRead> read_text(std::string_view name, std::string_view key,
                             std::optional<Revision> known = std::nullopt) const;

  Status set(std::string_view name, std::string_view key, Json value);

  // Sets the key only while it still holds what the caller read: the value
  // (nullopt: the key was absent; objects compare by their keys and values,
  // whatever their order) or the revision. Read, change, then write this
  // way, and a change made by someone else in between is never overwritten:
  // the writer hears `written` false and reads again.
  struct ExpectedRevision {
    Revision revision;
  };
  using Expected = std::variant<std::optional<Json>, ExpectedRevision>;
  struct Outcome {
    bool written = false;
    Revision revision = 0;  // the key's revision after the call
  };
  Result<Outcome> compare_and_set(std::string_view name, std::string_view key,
                                  const Expected& expected, Json value);

  // A list written as the changes from the list the caller read, so that a
  // one-item change of a long list crosses the bridge as a few bytes instead
  // of the whole list: the new list is the pieces in order, each a run of
  // the read list's items kept as they are, one of its items with some
  // fields replaced, or a new item. Each read item is used at most once.
  struct KeptItems {
    std::size_t from = 0;
    std::size_t count = 0;
  };
  struct MergedItem {
    std::size_t from = 0;
    Json fields;  // an object: these fields replace or join the item's
  };
  struct NewItem {
    Json value;
  };
  using ListPiece = std::variant<KeptItems, MergedItem, NewItem>;
  // Written only while the key is still at `revision` (as compare_and_set).
  // With `save_after`, the file is saved too; when that fails, the key goes back
  // to the list it held (unless it changed again meanwhile), and the error
  // is the save's: memory and disk agree as before the call.
  Result<Outcome> compare_and_patch(std::string_view name, std::string_view key,
                                    Revision revision, std::vector<ListPiece> pieces,
                                    bool save_after);

  Result<bool> remove(std::string_view name, std::string_view key);  // whether it existed
  Status clear(std::string_view name);
  Result<std::vector<std::string>> keys(std::string_view name) const;
  Result<Json> entries(std::string_view name) const;

  // Writes the in-memory copy to disk atomically; on failure the file on disk
  // keeps its old bytes and the error reads "Failed to save <name>: <why>".
  Status save(std::string_view name);

 private:
  struct File;
  std::shared_ptr<File> file(std::string_view name) const;
  Result<std::shared_ptr<File>> loaded(std::string_view name) const;

  std::filesystem::path directory_;
  mutable std::mutex files_mutex_;
  mutable std::map<std::string, std::shared_ptr<File>, std::less<>> files_;
};

}  // namespace quillo::store
