/*
 * Parses minisign public keys and signatures and checks a package against them with libsodium.
 * Both parse functions use the same helpers to unwrap, split and decode the text into fixed-size
 * fields. verify_file then checks two signatures, one over the package or its hash and one over
 * the first signature together with the trusted comment. check_trusted_comment only compares text,
 * so its result carries weight only once verify_file has succeeded with the same Signature.
 */
#include "core/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/common/text.hpp"

namespace quillo::updater {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kReadChunk = 1 << 16;

// The static runs sodium_init once, on the first call, even with several threads. It returns 1
// when the library was already initialised, so only a negative value is a failure.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines are views into `text`, which must outlive them. Blank lines at the end are dropped,
// but those in between stay and count towards the four that Signature::parse expects.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.size() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  return lines;
}

// Strict base64 (the original alphabet with padding), nothing else allowed.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  text = trim(text);
  // Four characters give at most three bytes; the extra 3 are slack. A key line of 56 characters
  // gets 45 bytes of room, and resize() cuts that to the 42 decoded.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an `end` pointer, the library stops at a foreign character and reports the position
  // instead of failing, so the last test is what refuses trailing text.
  if (text.empty() ||
      sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return make_error("not valid base64");
  }
  out.resize(length);
  return out;
}

// Tells a whole file wrapped in base64 from its plain text. Plain text has line breaks or the
// colon of a comment line, and a bare key line of 56 characters is too short to pass.
bool looks_like_base64_blob(std::string_view text) {
  return text.find('\n') == std::string_view::npos && text.find(':') == std::string_view::npos &&
         text.size() > 100;
}

// The text itself, or the text a base64 blob decodes to.
Result<std::string> unwrap(std::string_view text) {
  text = trim(text);
  if (!looks_like_base64_blob(text)) return std::string(text);
  auto bytes = decode_base64(text);
  if (!bytes) return bytes.error();
  return std::string(bytes->begin(), bytes->end());
}

Error bad_signature(std::string_view why) {
  return make_error("The update's signature is not valid: " + std::string(why));
}

}  // namespace

Result<PublicKey> PublicKey::parse(std::string_view text) {
  auto fail = [](std::string_view why) {
    return make_error("The update public key is not usable: " + std::string(why));
  };
  if (!sodium_ready()) return fail("the cryptography library did not start");
  auto unwrapped = unwrap(text);
  if (!unwrapped) return fail("it is not valid base64");
  auto lines = lines_of(*unwrapped);
  if (lines.empty()) return fail("it is empty");
  // Taking the last line accepts both a bare key and a key file with its comment line above.
  auto bytes = decode_base64(lines.back());
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the offsets
  // used below.
  if (!bytes || bytes->size() != 42) return fail("the key line is not a minisign public key");
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("the key is not an Ed25519 key");
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<Signature> Signature::parse(std::string_view text) {
  if (!sodium_ready()) return bad_signature("the cryptography library did not start");
  auto unwrapped = unwrap(text);
  if (!unwrapped) return bad_signature("it is not valid base64");
  auto lines = lines_of(*unwrapped);
  if (lines.size() != 4) return bad_signature("expected four lines");
  if (lines[0].rfind("untrusted comment:", 0) != 0) {
    return bad_signature("the first line is not an untrusted comment");
  }
  auto sig = decode_base64(lines[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!sig || sig->size() != 74) return bad_signature("the signature line is malformed");
  Signature out;
  // "Ed" signs the file's own bytes and "ED" its BLAKE2b hash; the flag tells verify_file which
  // message to rebuild.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    out.prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.prehashed = true;
  } else {
    return bad_signature("unknown signature algorithm");
  }
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, out.signature.begin());
  if (lines[2].rfind(kTrustedPrefix, 0) != 0) {
    return bad_signature("the third line is not a trusted comment");
  }
  // Kept without trimming, because the global signature covers these exact bytes.
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return bad_signature("the global signature is malformed");
  std::copy_n(global->begin(), 64, out.global_signature.begin());
  return out;
}

Status verify_file(const PublicKey& key, const Signature& signature,
                   const std::filesystem::path& file, std::uint64_t max_bytes) {
  if (!sodium_ready()) return bad_signature("the cryptography library did not start");
  // The id is only a label and allows a clearer message; a match proves nothing until the
  // signature checks below pass.
  if (signature.key_id != key.key_id) {
    return bad_signature("it was made with another key than this program trusts");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return make_error("Cannot read the downloaded update");

  std::vector<unsigned char> message;  // what the first signature covers
  std::vector<char> buffer(kReadChunk);
  if (signature.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    // The last read usually comes up short and sets the stream's fail state, but gcount() still
    // reports its bytes, so they are hashed before the loop ends.
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      auto got = static_cast<unsigned long long>(in.gcount());
      if (got)
        crypto_generichash_update(&state, reinterpret_cast<unsigned char*>(buffer.data()), got);
    }
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
  } else {
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      auto got = static_cast<std::size_t>(in.gcount());
      // This form needs the whole file in memory, so the limit is tested before each chunk is
      // added. A file of exactly max_bytes passes.
      if (message.size() + got > max_bytes) return bad_signature("the package is too large");
      message.insert(message.end(), buffer.begin(),
                     buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
  }
  // An ordinary end of file does not set bad(), so this singles out real read errors.
  if (in.bad()) return make_error("Cannot read the downloaded update");

  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0) {
    return bad_signature("the package does not match its signature");
  }
  // The second signed message is the 64 signature bytes followed by the comment without its
  // prefix; a comment of 20 bytes makes 84. This ties the comment to this one signature.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return bad_signature("the trusted comment does not match its signature");
  }
  return ok_status();
}

Status check_trusted_comment(const Signature& signature, std::string_view version,
                             std::string_view file_name) {
  std::string_view named_version;
  std::string_view named_file;
  std::string_view rest = signature.trusted_comment;
  // Splits at single spaces or tabs; doubled separators give empty tokens that match neither
  // field. "version:1.4 file:a.tar.gz" yields "1.4" and "a.tar.gz", and a repeated field keeps its
  // last value.
  while (!rest.empty()) {
    auto end = rest.find_first_of(" \t");
    std::string_view token = rest.substr(0, end);
    if (token.rfind("version:", 0) == 0) named_version = token.substr(8);
    if (token.rfind("file:", 0) == 0) named_file = token.substr(5);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // A field absent from the comment is still empty here, so it fails against any non-empty
  // expected value.
  if (named_version != version) {
    return bad_signature("it was made for version \"" + std::string(named_version) + "\", not " +
                         std::string(version));
  }
  if (named_file != file_name) {
    return bad_signature("it was made for the file \"" + std::string(named_file) + "\", not " +
                         std::string(file_name));
  }
  return ok_status();
}

}  // namespace quillo::updater
