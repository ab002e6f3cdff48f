// Signature check throughput: the update facility's check of one file
// against a signature file, timed in-process; run.sh times `minisign -V` of
// the same file in the same run as the reference.
//   quillo_verify_bench <public-key-file> <file> <signature-file> <runs>
// Prints the best run's seconds.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/updater/minisign.hpp"

namespace {
std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PUBKEY FILE SIGNATURE RUNS\n", argv[0]);
    return 2;
  }
  using namespace quillo::updater;
  int runs = std::atoi(argv[4]);
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    // Parsing is part of what the updater does per package.
    auto key = PublicKey::parse(slurp(argv[1]));
    auto signature = Signature::parse(slurp(argv[3]));
    if (!key || !signature) {
      std::fprintf(stderr, "cannot read the key or the signature\n");
      return 1;
    }
    auto status = verify_file(*key, *signature, argv[2], std::uint64_t{1} << 40);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!status) {
      std::fprintf(stderr, "%s\n", status.error_message().c_str());
      return 1;
    }
    if (seconds < best) best = seconds;
  }
  std::printf("%.6f\n", best);
  return 0;
}
