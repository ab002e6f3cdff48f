// Saves onto a file system that refuses them. Running as root, permission
// bits stop nothing, so the refusals here come from real file systems: a
// small tmpfs, mounted in a private mount namespace, that is either full or
// remounted read-only.

#include <sched.h>
#include <sys/mount.h>

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/store/store_service.hpp"
#include "store/store_test_support.hpp"

namespace quillo::store {
namespace {

using ::testing::HasSubstr;
using testing::read_bytes;
using testing::ScratchDir;
using testing::temp_files_of;

constexpr const char* kSmallFs = "size=64k,mode=0700";
constexpr const char* kLargerFs = "size=4m,mode=0700";

// Mounts made after this stay invisible to the rest of the machine and
// vanish with the process.
std::string enter_private_mount_namespace() {
  static std::string outcome = [] {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("making / private: ") + std::strerror(errno);
    }
    return std::string();
  }();
  return outcome;
}

enum class Fault { ReadOnly, Full };

struct Case {
  const char* label;
  Fault fault;
  const char* reason;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class MountedTmpfs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = enter_private_mount_namespace(); !why.empty()) {
      GTEST_SKIP() << "needs a private mount namespace (run as root): " << why;
    }
    mount_point_ = scratch_.path() / "fs";
    std::filesystem::create_directory(mount_point_);
    ASSERT_EQ(mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, kSmallFs), 0)
        << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(mount_point_.c_str(), MNT_DETACH);
  }
  void remount(unsigned long flags, const char* options) {
    ASSERT_EQ(mount("tmpfs", mount_point_.c_str(), "tmpfs", MS_REMOUNT | flags, options), 0)
        << std::strerror(errno);
  }

  ScratchDir scratch_;
  std::filesystem::path mount_point_;
  bool mounted_ = false;
};

class StoreDiskFailure : public MountedTmpfs, public ::testing::WithParamInterface<Case> {};

TEST_P(StoreDiskFailure, FailedSaveKeepsTheOldFileAndTheChanges) {
  const Case& c = GetParam();
  const auto dir = mount_point_ / "app.quillo.desktop";
  StoreService store(dir);
  ASSERT_TRUE(store.load("settings.json"));
  ASSERT_TRUE(store.set("settings.json", "theme", "dark"));
  ASSERT_TRUE(store.save("settings.json"));
  const std::string old_bytes = read_bytes(dir / "settings.json");

  // Larger than the whole small file system, so a full disk cannot take it.
  const std::string big(256 * 1024, 'x');
  ASSERT_TRUE(store.set("settings.json", "notes", big));
  if (c.fault == Fault::ReadOnly) remount(MS_RDONLY, kSmallFs);

  auto saved = store.save("settings.json");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error_message(), std::string("Failed to save settings.json: ") + c.reason);
  EXPECT_EQ(read_bytes(dir / "settings.json"), old_bytes);
  EXPECT_TRUE(temp_files_of(dir, "settings.json").empty());

  // Nothing was lost: once the disk takes writes again, the same save works.
  EXPECT_EQ(*store.get("settings.json", "notes"), Json(big));
  remount(0, kLargerFs);
  ASSERT_TRUE(store.save("settings.json"));
  EXPECT_EQ(Json::parse(read_bytes(dir / "settings.json")).value("notes", ""), big);
}

INSTANTIATE_TEST_SUITE_P(Faults, StoreDiskFailure,
                         ::testing::Values(Case{"ReadOnly", Fault::ReadOnly,
                                                "Read-only file system"},
                                           Case{"Full", Fault::Full, "No space left on device"}),
                         [](const auto& test) { return std::string(test.param.label); });

// A list written and saved in one call: when the save fails, the list in
// memory goes back to what the file still holds, so no window reads a change
// the disk never took.
TEST_F(MountedTmpfs, APatchWhoseSaveFailsLeavesMemoryAsTheDisk) {
  const auto dir = mount_point_ / "app.quillo.desktop";
  StoreService store(dir);
  const Json list = Json::array({{{"id", "a"}}, {{"id", "b"}}});
  ASSERT_TRUE(store.load("prompts.json", {{"prompts", list}}));
  ASSERT_TRUE(store.save("prompts.json"));
  const std::string old_bytes = read_bytes(dir / "prompts.json");
  const auto revision = [&] { return store.read("prompts.json", "prompts")->revision; };

  const std::string big(256 * 1024, 'x');
  std::vector<StoreService::ListPiece> pieces{StoreService::KeptItems{0, 2},
                                              StoreService::NewItem{{{"id", big}}}};
  auto saved = store.compare_and_patch("prompts.json", "prompts", revision(), pieces, true);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error_message(), "Failed to save prompts.json: No space left on device");
  EXPECT_EQ(read_bytes(dir / "prompts.json"), old_bytes);
  EXPECT_EQ(*store.get("prompts.json", "prompts"), list);

  // Room again: the same change is written and saved.
  remount(0, kLargerFs);
  auto again = store.compare_and_patch("prompts.json", "prompts", revision(), pieces, true);
  ASSERT_TRUE(again) << again.error_message();
  EXPECT_TRUE(again->written);
  EXPECT_EQ(Json::parse(read_bytes(dir / "prompts.json"))["prompts"].size(), 3u);
}

TEST_F(MountedTmpfs, MissingDirectoryOnAReadOnlyDiskIsAClearError) {
  remount(MS_RDONLY, kSmallFs);
  StoreService store(mount_point_ / "app.quillo.desktop");
  ASSERT_TRUE(store.load("theme.json", {{"theme", "system"}}));
  auto saved = store.save("theme.json");
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error_message(),
              HasSubstr("Failed to save theme.json: cannot create the directory"));
  EXPECT_THAT(saved.error_message(), HasSubstr("Read-only file system"));
}

}  // namespace
}  // namespace quillo::store
