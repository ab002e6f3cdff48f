#pragma once
// Checking minisign signatures (Ed25519) of downloaded packages.
//
// A public key is "Ed" + an 8-byte key id + the 32-byte key. A signature file
// holds four lines: an untrusted comment, the signature line ("Ed" or the
// pre-hashed "ED" + key id + 64 signature bytes), the trusted comment, and
// the global signature over the signature bytes followed by the trusted
// comment's text. A package is genuine only when the key ids match and both
// signatures verify: the first over the file's bytes (or their BLAKE2b-512
// hash for "ED"), the second so that nobody can swap the trusted comment.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/common/result.hpp"

namespace quillo::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};

  // Accepts the public-key file's text, that text in base64 (the build
  // setting's form), or the bare key line.
  static Result<PublicKey> parse(std::string_view text);
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};

  // Accepts the signature file's text or that text in base64 (the release
  // description's form).
  static Result<Signature> parse(std::string_view text);
};

// Both signatures and the key id, over the file's bytes. A legacy "Ed"
// signature needs the whole file in memory; `max_bytes` bounds that.
Status verify_file(const PublicKey& key, const Signature& signature,
                   const std::filesystem::path& file, std::uint64_t max_bytes);

// The release's own claims: the trusted comment must name exactly this
// version ("version:<v>") and package file ("file:<name>"), so that a
// genuine old package cannot be offered as a newer version.
Status check_trusted_comment(const Signature& signature, std::string_view version,
                             std::string_view file_name);

}  // namespace quillo::updater
