// Saves one store over and over until killed: each round bumps "generation"
// and rewrites "payload" to match it. Prints "ready" once the store is
// loaded, so the killer's clock covers saves only. Exit codes: 2 usage,
// 3 load failed, 4 save failed.

#include <cstdio>

#include "core/store/store_service.hpp"
#include "store/crash_payload.hpp"

int main(int argc, char** argv) {
  using namespace quillo::store;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <data directory>\n", argv[0]);
    return 2;
  }
  StoreService store(argv[1]);
  if (auto loaded = store.load(testing::kCrashStore); !loaded) {
    std::fprintf(stderr, "%s\n", loaded.error_message().c_str());
    return 3;
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  std::int64_t generation = 0;
  if (auto stored = store.get(testing::kCrashStore, "generation"); stored && stored->has_value()) {
    generation = (*stored)->get<std::int64_t>();
  }
  for (;;) {
    ++generation;
    (void)store.set(testing::kCrashStore, "generation", generation);
    (void)store.set(testing::kCrashStore, "payload", testing::crash_payload(generation));
    if (auto saved = store.save(testing::kCrashStore); !saved) {
      std::fprintf(stderr, "%s\n", saved.error_message().c_str());
      return 4;
    }
  }
}
