/*
 * These tests run StoreService against real files, each in a ScratchDir of its own. They follow
 * one path: load creates or refreshes the in-memory copy, set and remove change that copy, and
 * save writes it to disk. Results are checked from both sides, through the service's getters and
 * through the raw bytes of the file. Load has to come first, because the other calls fail on a
 * store that was not loaded. Where a test needs a fresh start, it builds another StoreService on
 * the same directory, since the copies live in the service object.
 */
#include "core/store/store_service.hpp"

#include <sys/stat.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store_test_support.hpp"

namespace quillo::store {
namespace {

using ::testing::HasSubstr;
using testing::read_bytes;
using testing::ScratchDir;
using ::testing::StartsWith;
using testing::temp_files_of;
using testing::write_bytes;

TEST(StoreService, MissingFileStartsFromDefaultsAndIsWrittenOnlyBySave) {
  ScratchDir scratch;
  const auto dir = scratch.path() / "share" / "app";  // parents missing too
  StoreService store(dir);
  const Json defaults = {{"flags", {{"beta", false}}}, {"theme", "system"}};

  // Loading succeeds although neither the file nor its directory exists; the defaults become the
  // copy in memory.
  ASSERT_TRUE(store.load("theme.json", defaults));
  EXPECT_EQ(*store.entries("theme.json"), defaults);
  EXPECT_FALSE(std::filesystem::exists(dir)) << "loading alone must not create anything";

  ASSERT_TRUE(store.set("theme.json", "theme", "dark"));
  ASSERT_TRUE(store.save("theme.json"));
  // Pretty, so a user can read and edit it.
  EXPECT_EQ(read_bytes(dir / "theme.json"),
            "{\n  \"flags\": {\n    \"beta\": false\n  },\n  \"theme\": \"dark\"\n}\n");
  // The mask 0777 drops the file type bits that st_mode also carries. What is left must give
  // access to the owner alone: rwx on the directory, rw on the file.
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "theme.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A fresh process reads what was saved, not the defaults.
  StoreService restarted(dir);
  // The defaults still say "system", so "dark" can only have come from the file.
  ASSERT_TRUE(restarted.load("theme.json", defaults));
  EXPECT_EQ(*restarted.get("theme.json", "theme"), Json("dark"));
}

TEST(StoreService, AbsentKeyIsDistinctFromStoredNull) {
  ScratchDir scratch;
  StoreService store(scratch.path());
  ASSERT_TRUE(store.load("settings.json"));
  ASSERT_TRUE(store.set("settings.json", "nothing", nullptr));

  // The answer has two layers. The outer result fails when the store cannot be used, and the inner
  // optional is empty when the key is absent. A stored null therefore has a value, and that value
  // is null.
  auto stored_null = store.get("settings.json", "nothing");
  ASSERT_TRUE(stored_null);
  ASSERT_TRUE(stored_null->has_value());
  EXPECT_TRUE((*stored_null)->is_null());
  auto absent = store.get("settings.json", "missing");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());

  // remove reports whether the key was there: true the first time, false the second, and neither
  // is an error.
  EXPECT_TRUE(*store.remove("settings.json", "nothing"));
  EXPECT_FALSE(*store.remove("settings.json", "nothing"));
  EXPECT_FALSE(store.get("settings.json", "nothing")->has_value());
}

TEST(StoreService, OperationsNeedALoadedStore) {
  ScratchDir scratch;
  StoreService store(scratch.path());
  // No load came before these calls. Each one names the store in its error instead of loading it
  // silently, and the refused save leaves no file behind.
  EXPECT_EQ(store.get("prompts.json", "prompts").error_message(), "Store not loaded: prompts.json");
  EXPECT_EQ(store.set("prompts.json", "k", 1).error_message(), "Store not loaded: prompts.json");
  EXPECT_EQ(store.save("prompts.json").error_message(), "Store not loaded: prompts.json");
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "prompts.json"));
}

TEST(StoreService, OneCopyPerFileSharedByEveryCaller) {
  ScratchDir scratch;
  StoreService store(scratch.path());
  ASSERT_TRUE(store.load("prompts.json", {{"prompts", Json::array()}}));
  ASSERT_TRUE(store.set("prompts.json", "prompts", Json::array({"a"})));
  // A second opener with other defaults joins the same copy; it does not reset it.
  ASSERT_TRUE(store.load("prompts.json", {{"prompts", Json::array({"other"})}}));
  EXPECT_EQ(*store.get("prompts.json", "prompts"), Json::array({"a"}));

  // Writers on several threads: every write lands in the one copy and in the
  // file written by the last save.
  constexpr int kThreads = 4;
  constexpr int kWrites = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. An ASSERT that fails in here
    // ends only this thread's lambda, not the test.
    threads.emplace_back([&store, t] {
      for (int i = 0; i < kWrites; ++i) {
        ASSERT_TRUE(
            store.set("prompts.json", "k" + std::to_string(t) + "_" + std::to_string(i), i));
        // True for i = 0, 25, 50 and 75, so each thread saves four times while the others are
        // still writing.
        if (i % 25 == 0) {
          ASSERT_TRUE(store.save("prompts.json"));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Writes made after the last save inside the threads, such as those from i = 76 on, may exist
  // only in memory until this one.
  ASSERT_TRUE(store.save("prompts.json"));
  // 4 threads times 100 distinct keys, plus "prompts" from the first load: 401.
  EXPECT_EQ(store.keys("prompts.json")->size(), kThreads * kWrites + 1u);
  EXPECT_EQ(Json::parse(read_bytes(scratch.path() / "prompts.json")),
            *store.entries("prompts.json"));
}

TEST(StoreService, LaterLoadPicksUpAnOutsideEditUnlessChangesAreUnsaved) {
  ScratchDir scratch;
  StoreService store(scratch.path());
  const auto file = scratch.path() / "global-shortcut.json";
  write_bytes(file, R"({"shortcut": "Ctrl+Alt+K"})");
  ASSERT_TRUE(store.load("global-shortcut.json"));

  // The copy has no unsaved change at this point, so a second load on the same service takes the
  // new content from disk.
  write_bytes(file, R"({"shortcut": "Ctrl+Shift+J", "extra": true})");
  ASSERT_TRUE(store.load("global-shortcut.json"));
  EXPECT_EQ(*store.get("global-shortcut.json", "shortcut"), Json("Ctrl+Shift+J"));

  // Our own unsaved write is newer than the outside edit and survives it.
  ASSERT_TRUE(store.set("global-shortcut.json", "shortcut", "Super+P"));
  write_bytes(file, R"({"shortcut": "Ctrl+Q"})");
  ASSERT_TRUE(store.load("global-shortcut.json"));
  EXPECT_EQ(*store.get("global-shortcut.json", "shortcut"), Json("Super+P"));
}

// Each of these must be refused at load and left byte for byte: the user may
// still want to repair it by hand.
TEST(StoreService, CorruptFilesAreRefusedAndNeverOverwritten) {
  // bytes is written to the file as it stands. problem is only a part of the expected message,
  // which also starts with a fixed prefix and the store name.
  struct Case {
    const char* label;
    std::string bytes;
    const char* problem;
  };
  // In the UTF-8 case, C3 announces a two-byte character, but 28 is a plain "(" and not a
  // continuation byte. The truncated case breaks off inside a string, and the last one has a
  // complete object followed by one more character.
  const Case cases[] = {
      {"empty", "", "the file is empty"},
      {"truncated", R"({"prompts": [{"id": "a", "na)", "not valid JSON"},
      {"top-level array", R"([{"id": "a"}])", "the top level is an array, not an object"},
      {"top-level string", R"("settings")", "the top level is a string, not an object"},
      {"invalid UTF-8", "{\"name\": \"caf\xC3\x28\"}", "not valid JSON"},
      {"trailing garbage", "{\"a\": 1} x", "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    const auto file = scratch.path() / "prompts.json";
    write_bytes(file, c.bytes);
    // A new service for each case, so no copy or error from the previous file carries over.
    StoreService store(scratch.path());

    // Defaults are for a missing file. They must not stand in for one that exists but cannot be
    // read.
    auto loaded = store.load("prompts.json", {{"prompts", Json::array()}});
    ASSERT_FALSE(loaded);
    EXPECT_THAT(loaded.error_message(), StartsWith("Failed to load prompts.json: "));
    EXPECT_THAT(loaded.error_message(), HasSubstr(c.problem));
    // The text goes to a window as JSON: raw bytes from the file must not leak into it.
    EXPECT_NO_THROW((void)Json(loaded.error_message()).dump());

    // The failed load is remembered: get repeats its message rather than saying that the store is
    // not loaded.
    EXPECT_EQ(store.get("prompts.json", "prompts").error_message(), loaded.error_message());
    EXPECT_FALSE(store.set("prompts.json", "prompts", Json::array()));
    EXPECT_FALSE(store.clear("prompts.json"));
    EXPECT_FALSE(store.save("prompts.json"));
    EXPECT_FALSE(store.load("prompts.json"));
    EXPECT_EQ(read_bytes(file), c.bytes);
    EXPECT_TRUE(temp_files_of(scratch.path(), "prompts.json").empty());

    // Once repaired by hand, the next load takes it.
    write_bytes(file, R"({"prompts": []})");
    // The same service object recovers, so a refusal lasts only as long as the file stays broken.
    ASSERT_TRUE(store.load("prompts.json"));
    EXPECT_EQ(*store.get("prompts.json", "prompts"), Json::array());
  }
}

TEST(StoreService, StoreNamesCannotLeaveTheDataDirectory) {
  ScratchDir scratch;
  // The data directory sits one level below the scratch directory, so that a name escaping upwards
  // would land where the test can look.
  const auto dir = scratch.path() / "data";
  StoreService store(dir);
  for (const char* good : {"settings.json", "global-shortcut.json", "prompts_v2.backup.json"}) {
    EXPECT_TRUE(store.load(good)) << good;
  }
  // The name with a NUL is built with its length, 8, because a plain literal would end at "a". The
  // last name is 196 + 5 = 201 characters long. The one with C3 A9 is valid UTF-8 and is refused
  // all the same.
  const std::string bad[] = {"",
                             ".",
                             "..",
                             ".json",
                             "settings",
                             "settings.txt",
                             "../settings.json",
                             "/etc/settings.json",
                             "sub/settings.json",
                             "a\\b.json",
                             "a b.json",
                             "a.json\n",
                             "caf\xC3\xA9.json",
                             std::string("a\0b.json", 8),
                             std::string(196, 'a') + ".json"};
  for (const std::string& name : bad) {
    auto loaded = store.load(name);
    ASSERT_FALSE(loaded) << name;
    EXPECT_THAT(loaded.error_message(), StartsWith("Invalid store name \""));
    EXPECT_FALSE(store.save(name));
  }
  // This is where "../settings.json" would have ended up.
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "settings.json"));
}

TEST(StoreService, LoadRemovesOnlyItsOwnLeftoverTempFiles) {
  ScratchDir scratch;
  const auto& dir = scratch.path();
  write_bytes(dir / "prompts.json", R"({"prompts": []})");
  // A leftover is a dot, the store name, a dot, six characters and ".tmp". The names below each
  // miss that: one belongs to the store "prompts.json.b.json", one has four characters instead of
  // six, one lacks the leading dot, and one is unrelated.
  const char* leftovers[] = {".prompts.json.a1B2c3.tmp", ".prompts.json.ZZZZZZ.tmp"};
  const char* others[] = {".prompts.json.b.json.a1B2c3.tmp",  // another store's temp file
                          ".prompts.json.a1B2.tmp", "prompts.json.a1B2c3.tmp", "notes.txt"};
  for (const char* name : leftovers) write_bytes(dir / name, "{\"half");
  for (const char* name : others) write_bytes(dir / name, "keep");

  StoreService store(dir);
  ASSERT_TRUE(store.load("prompts.json"));
  for (const char* name : leftovers) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const char* name : others) EXPECT_EQ(read_bytes(dir / name), "keep") << name;
}

TEST(StoreService, ValuesThatCannotBeWrittenAreRefusedAtTheDoor) {
  ScratchDir scratch;
  StoreService store(scratch.path());
  ASSERT_TRUE(store.load("settings.json"));
  ASSERT_TRUE(store.set("settings.json", "ok", 1));
  // FF and FE never occur in UTF-8. The next line tries a cut-off character as a key, and the one
  // after it tries defaults that are not an object.
  EXPECT_FALSE(store.set("settings.json", "bad", std::string("\xFF\xFE")));
  EXPECT_FALSE(store.set("settings.json", std::string("\xC3"), 1));
  EXPECT_FALSE(store.load("other.json", Json::array()));
  // The door agrees with the writer on every kind of text, however deep.
  for (const char* text :
       {"plain", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC0\xAF", "\xE0\x80\xAF",
        "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE2\x82", "\x80", "a\xC3"}) {
    // dump throws on text that is not valid UTF-8, so it decides what set should answer. The list
    // holds valid characters of one to four bytes, then overlong forms, a surrogate, values above
    // U+10FFFF, cut-off characters and a stray continuation byte.
    bool writable = true;
    try {
      (void)Json(text).dump();
    } catch (const Json::exception&) {
      writable = false;
    }
    // The text sits in an object inside an array inside an object, so a check of the top level
    // alone would miss it.
    Json nested = {{"list", Json::array({1, Json{{"deep", text}}})}};
    EXPECT_EQ(store.set("settings.json", "nested", nested).ok(), writable) << text;
    EXPECT_EQ(store.set("settings.json", text, 1).ok(), writable) << text;
    (void)store.remove("settings.json", text);
  }
  (void)store.remove("settings.json", "nested");
  // The copy stays saveable.
  ASSERT_TRUE(store.save("settings.json"));
  // Only "ok" remains: the refused values and keys left nothing in the copy.
  EXPECT_EQ(Json::parse(read_bytes(scratch.path() / "settings.json")), Json({{"ok", 1}}));
}

}  // namespace
}  // namespace quillo::store
