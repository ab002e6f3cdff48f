// The update facility end to end against a scripted release server on
// loopback: the real HTTP client, the real signature check with genuine
// signatures made by the minisign tool, the real install into a temporary
// installed copy. Every way a release can be wrong ends the same way: not
// installed, and the installed copy untouched byte for byte.

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <mutex>

#include "core/updater/updater.hpp"
#include "support/scripted_http_server.hpp"
#include "updater/updater_fixture.hpp"

namespace quillo::updater {
namespace {

using namespace std::chrono_literals;
using quillo::testing::ReceivedRequest;
using quillo::testing::Script;
using quillo::testing::ScriptedHttpServer;
using namespace quillo::updater::testing;

constexpr std::string_view kRunning = "1.1.1";
constexpr std::string_view kOffered = "1.2.0";

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                    text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

// The four lines of a signature file.
struct SigLines {
  std::string untrusted, signature, trusted, global;
  static SigLines of(const std::string& text) {
    SigLines l;
    std::istringstream in(text);
    std::getline(in, l.untrusted);
    std::getline(in, l.signature);
    std::getline(in, l.trusted);
    std::getline(in, l.global);
    return l;
  }
  std::string text() const {
    return untrusted + "\n" + signature + "\n" + trusted + "\n" + global + "\n";
  }
};

// What the release server offers, row by row.
struct Offer {
  Json description;                            // served for the endpoint
  std::optional<std::string> raw_description;  // served instead, when set
  std::string package;                         // served for the package's path
  std::string public_key;                      // what the program trusts
  std::uint64_t max_download = 64 * 1024 * 1024;
  std::function<void(Script&, const std::string& package)> serve_package;  // default: whole
  // Before the minimum rate applies; long enough for a loaded machine.
  std::chrono::milliseconds rate_grace = 10s;
};

class UpdateRig : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    key_ = make_key_pair(dir_.path() / "keys");
    other_key_ = make_key_pair(dir_.path() / "other-keys");
    package_path_ = make_package(dir_.path(), kOffered);
    package_ = read_file(package_path_);
    genuine_sig_ = sign(key_, package_path_, release_comment(kOffered, package_name(kOffered)));
    legacy_sig_ =
        sign(key_, package_path_, release_comment(kOffered, package_name(kOffered)), true);
    server_ = std::make_unique<ScriptedHttpServer>([this](const ReceivedRequest& r, Script& s) {
      std::lock_guard lock(mutex_);
      auto extra = more_packages_.find(r.target);
      if (extra != more_packages_.end()) {
        s.reply(200, extra->second);
      } else if (r.target.rfind("/api/update", 0) == 0) {
        s.reply(200, offer_.raw_description.value_or(offer_.description.dump()),
                {"Content-Type: application/json"});
      } else if (r.target == "/releases/" + package_name(kOffered)) {
        if (offer_.serve_package) {
          offer_.serve_package(s, offer_.package);
        } else {
          s.reply(200, offer_.package);
        }
      } else {
        s.reply(404, "not here");
      }
    });
    root_ = dir_.path() / "installed";
    program_ = make_installed_copy(root_, kRunning);
    before_ = snapshot(root_);
  }

  std::string package_url() const {
    return server_->base_url() + "/releases/" + package_name(kOffered);
  }

  // The genuine offer: 1.2.0, signed by the trusted key, per platform.
  Offer genuine_offer(const std::string& signature_text) const {
    return offer_of(kOffered, package_url(), signature_text);
  }
  Offer offer_of(std::string_view version, const std::string& url,
                 const std::string& signature_text) const {
    Offer offer;
    offer.description = {
        {"version", version},
        {"notes", "# Fixes\n- **faster** start"},
        {"pub_date", "2026-03-01T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", url}, {"signature", base64(signature_text)}}},
          {"linux-aarch64", {{"url", url}, {"signature", base64(signature_text)}}}}}};
    offer.package = package_;
    offer.public_key = key_.public_base64;
    return offer;
  }

  UpdaterSettings settings(const Offer& offer) const {
    UpdaterSettings s = UpdaterSettings::from_build(program_);
    s.endpoint_template =
        server_->base_url() +
        "/api/update?target={{target}}&arch={{arch}}&current_version={{current_version}}";
    s.public_key = offer.public_key;
    s.current_version = std::string(kRunning);
    s.max_download_bytes = offer.max_download;
    s.inactivity_limit = 5s;
    s.minimum_rate_grace = offer.rate_grace;
    return s;
  }

  // Check, then download and install; the first failure's text, or "".
  std::string attempt(const Offer& offer, std::vector<Json>* events = nullptr) {
    {
      std::lock_guard lock(mutex_);
      offer_ = offer;
    }
    Updater updater(settings(offer));
    auto found = updater.check(false, {{"X-Channel", "stable"}});
    if (!found) return found.error_message();
    if (found->is_null()) return "no update found";
    auto installed = updater.download_and_install([&](const Json& e) {
      if (events) events->push_back(e);
    });
    return installed ? "" : installed.error_message();
  }

  void expect_untouched() { EXPECT_EQ(snapshot(root_), before_); }

  TempDir dir_;
  KeyPair key_, other_key_;
  fs::path package_path_;
  std::string package_, genuine_sig_, legacy_sig_;
  std::unique_ptr<ScriptedHttpServer> server_;
  std::mutex mutex_;
  Offer offer_;  // guarded by mutex_
  std::map<std::string, std::string> more_packages_;  // by path; guarded by mutex_
  fs::path root_, program_;
  std::map<std::string, std::string> before_;
};

TEST_F(UpdateRig, GenuineReleasesInstallWithBothSignatureKinds) {
  for (const auto& [kind, sig] :
       {std::pair{"pre-hashed ED", genuine_sig_}, std::pair{"legacy Ed", legacy_sig_}}) {
    SCOPED_TRACE(kind);
    ASSERT_NE(sig.find('\n'), std::string::npos);
    EXPECT_EQ(unbase64(SigLines::of(sig).signature).substr(0, 2),
              std::string(kind)[0] == 'p' ? "ED" : "Ed");
    std::vector<Json> events;
    ASSERT_EQ(attempt(genuine_offer(sig), &events), "");
    EXPECT_EQ(current_program_output(root_), "1.2.0\n");
    // The running version stays for one update; the switch is one link.
    EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/1.2.0"));
    EXPECT_EQ(read_file(root_ / "versions/1.1.1/bin/quillo"), "#!/bin/sh\necho 1.1.1\n");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(),
              Json({{"event", "Started"}, {"data", {{"contentLength", package_.size()}}}}));
    std::uint64_t total = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      ASSERT_EQ(events[i]["event"], "Progress");
      total += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(total, package_.size());
    EXPECT_EQ(events.back(), Json({{"event", "Finished"}}));
    // Back to the starting point for the next kind.
    fs::remove_all(root_);
    program_ = make_installed_copy(root_, kRunning);
  }
}

TEST_F(UpdateRig, EveryForgeryOrFaultLeavesTheInstalledCopyUntouched) {
  struct Row {
    std::string name;
    Offer offer;
    std::string expected_prefix;  // the error begins with this
  };
  std::vector<Row> rows;
  // Whatever a flipped bit turns into, the signature check is what refuses.
  const std::string kForged = "The update's signature is not valid: ";
  const SigLines genuine = SigLines::of(genuine_sig_);
  auto with_signature = [&](const std::string& sig_text) { return genuine_offer(sig_text); };
  auto flipped = [](std::string bytes, std::size_t bit) {
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
    return bytes;
  };

  // Every single-bit flip of the signature line: algorithm, key id, signature.
  const std::string sig_bytes = unbase64(genuine.signature);
  ASSERT_EQ(sig_bytes.size(), 74u);
  for (std::size_t bit = 0; bit < sig_bytes.size() * 8; ++bit) {
    SigLines l = genuine;
    l.signature = base64(flipped(sig_bytes, bit));
    rows.push_back(
        {"signature line bit " + std::to_string(bit), with_signature(l.text()), kForged});
  }
  // Of the trusted comment.
  const std::string prefix = "trusted comment: ";
  const std::string comment = genuine.trusted.substr(prefix.size());
  for (std::size_t bit = 0; bit < comment.size() * 8; ++bit) {
    SigLines l = genuine;
    l.trusted = prefix + flipped(comment, bit);
    rows.push_back(
        {"trusted comment bit " + std::to_string(bit), with_signature(l.text()), kForged});
  }
  // Of the global signature.
  const std::string global = unbase64(genuine.global);
  for (std::size_t bit = 0; bit < global.size() * 8; ++bit) {
    SigLines l = genuine;
    l.global = base64(flipped(global, bit));
    rows.push_back(
        {"global signature bit " + std::to_string(bit), with_signature(l.text()), kForged});
  }
  // A handful of package bytes.
  for (std::size_t at : {std::size_t{0}, std::size_t{1}, package_.size() / 2, package_.size() - 9,
                         package_.size() - 1}) {
    Offer o = genuine_offer(genuine_sig_);
    o.package = flipped(o.package, at * 8 + 3);
    rows.push_back({"package byte " + std::to_string(at), o,
                    "The update's signature is not valid: the package does not match"});
  }
  {
    Offer o = genuine_offer(genuine_sig_);
    o.public_key = other_key_.public_base64;
    rows.push_back({"the wrong public key", o,
                    "The update's signature is not valid: it was made with another key"});
  }
  {
    Offer o =
        genuine_offer(sign(key_, package_path_, release_comment("1.3.0", package_name(kOffered))));
    rows.push_back({"trusted comment names another version", o,
                    "The update's signature is not valid: it was made for version \"1.3.0\""});
  }
  {
    Offer o = genuine_offer(
        sign(key_, package_path_, release_comment(kOffered, "quillo-1.0.0-linux-x86_64.tar.gz")));
    rows.push_back({"trusted comment names another file", o,
                    "The update's signature is not valid: it was made for the file"});
  }
  {
    // An old, genuinely signed package offered as a newer version.
    Offer o = genuine_offer(genuine_sig_);
    o.description["version"] = "1.3.0";
    rows.push_back(
        {"description's version disagrees with the package", o,
         "The update's signature is not valid: it was made for version \"1.2.0\", not 1.3.0"});
  }
  {
    Offer o = genuine_offer(genuine_sig_);
    o.serve_package = [](Script& s, const std::string& package) {
      s.head(200, {"Content-Length: " + std::to_string(package.size())},
             quillo::testing::Framing::UntilClose)
          .send(package.substr(0, package.size() / 2));
    };
    rows.push_back({"truncated download", o, "Failed to download the update: "});
  }
  {
    Offer o = genuine_offer(genuine_sig_);
    o.max_download = package_.size() - 1;
    rows.push_back({"oversize download (announced)", o,
                    "Failed to download the update: the response is larger than"});
    Offer chunked = o;
    chunked.serve_package = [](Script& s, const std::string& package) {
      s.head(200).chunk(package.substr(0, 100)).chunk(package.substr(100)).end_chunks();
    };
    rows.push_back({"oversize download (not announced)", chunked,
                    "Failed to download the update: the response is larger than"});
  }
  {
    // One byte now and then: no inactivity limit ever ends it.
    Offer o = genuine_offer(genuine_sig_);
    o.rate_grace = 300ms;
    o.serve_package = [](Script& s, const std::string& package) {
      s.head(200, {"Content-Length: " + std::to_string(package.size())},
             quillo::testing::Framing::UntilClose);
      for (int i = 0; i < 40; ++i) s.pause(50ms).send(package.substr(i, 1));
    };
    rows.push_back({"a download that drips", o,
                    "Failed to download the update: the server sends less than 16 KiB per second"});
  }
  for (const std::string& url : std::vector<std::string>{
           "file:///etc/passwd", "http://updates.example.com/" + package_name(kOffered),
           "ftp://127.0.0.1/" + package_name(kOffered),
           "http://user:secret@127.0.0.1:" + std::to_string(server_->port()) + "/releases/" +
               package_name(kOffered)}) {
    Offer o = genuine_offer(genuine_sig_);
    o.description["platforms"]["linux-x86_64"]["url"] = url;
    o.description["platforms"]["linux-aarch64"]["url"] = url;
    rows.push_back({"package address " + url, o, "Failed to download the update: Refusing"});
  }
  {
    Offer o = genuine_offer(genuine_sig_);
    o.serve_package = [](Script& s, const std::string&) {
      s.reply(302, "", {"Location: http://updates.example.com/quillo.tar.gz"});
    };
    rows.push_back({"redirect to http:", o, "Failed to download the update: Refusing"});
    Offer with_password = genuine_offer(genuine_sig_);
    with_password.serve_package = [this](Script& s, const std::string&) {
      s.reply(302, "", {"Location: http://user:secret@127.0.0.1:" +
                            std::to_string(server_->port()) + "/releases/other.tar.gz"});
    };
    rows.push_back({"redirect to an address with a password", with_password,
                    "Failed to download the update: Refusing to fetch an update from an address "
                    "with a user name or password"});
  }
  {
    Offer o = genuine_offer(genuine_sig_);
    o.serve_package = [](Script& s, const std::string&) { s.reply(404, "gone"); };
    rows.push_back({"package answers 404", o,
                    "Failed to download the update: the server answered 404 Not Found"});
  }
  {
    // Genuinely signed, but an entry climbs out of the new version's folder.
    fs::path evil_dir = dir_.path() / "evil";
    write_file(evil_dir / "bin" / "quillo", "#!/bin/sh\necho evil\n", true);
    fs::path evil = dir_.path() / "evil" / package_name(kOffered);
    ASSERT_EQ(
        run("tar -C " + shell_quoted(evil_dir.string()) + " -czf " + shell_quoted(evil.string()) +
            " --transform='s,^bin/quillo$,../../bin/quillo,' bin/quillo"),
        0);
    Offer o = genuine_offer(sign(key_, evil, release_comment(kOffered, package_name(kOffered))));
    o.package = read_file(evil);
    rows.push_back({"entry outside the package", o,
                    "Failed to install the update: the package is damaged (an entry lies outside"});
  }
  auto description_row = [&](std::string name, std::function<void(Json&)> edit,
                             std::string expected) {
    Offer o = genuine_offer(genuine_sig_);
    edit(o.description);
    rows.push_back({std::move(name), o, std::move(expected)});
  };
  description_row(
      "missing url",
      [](Json& d) {
        d["platforms"]["linux-x86_64"].erase("url");
        d["platforms"]["linux-aarch64"].erase("url");
      },
      "The release description is not usable: \"url\" is missing");
  description_row(
      "missing signature",
      [](Json& d) {
        d["platforms"]["linux-x86_64"].erase("signature");
        d["platforms"]["linux-aarch64"].erase("signature");
      },
      "The release description is not usable: \"signature\" is missing");
  rows.push_back({"invalid JSON", genuine_offer(genuine_sig_),
                  "The release description is not usable: it is not JSON"});
  rows.back().offer.raw_description = "{\"version\": \"1.2.0\",";

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error = attempt(row.offer);
    EXPECT_FALSE(error.empty()) << "installed";
    if (!row.expected_prefix.empty()) {
      EXPECT_EQ(error.rfind(row.expected_prefix, 0), 0u) << error;
    }
    expect_untouched();
    if (::testing::Test::HasFailure()) break;  // one broken row is enough to read
  }
}

TEST_F(UpdateRig, ADownloadStillUnderWayCanBeCancelled) {
  auto stalled = server_->gate();
  auto sending = std::make_shared<quillo::testing::Gate>();
  Offer offer = genuine_offer(genuine_sig_);
  offer.serve_package = [stalled, sending](Script& s, const std::string& package) {
    s.head(200, {"Content-Length: " + std::to_string(package.size())},
           quillo::testing::Framing::UntilClose)
        .send(package.substr(0, 10))
        .call([sending] { sending->open(); })
        .wait(stalled);
  };
  {
    std::lock_guard lock(mutex_);
    offer_ = offer;
  }
  Updater updater(settings(offer));
  auto found = updater.check(false, {});
  ASSERT_TRUE(found.ok() && !found->is_null());
  EXPECT_EQ(updater.cancel_download().error_message(), "No update is being downloaded");

  std::promise<Status> outcome;
  updater.download_and_install_async([](const Json&) {},
                                     [&outcome](Status st) { outcome.set_value(st); });
  ASSERT_TRUE(sending->wait());
  ASSERT_TRUE(updater.cancel_download());
  auto future = outcome.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready) << "the cancel did not end it";
  EXPECT_EQ(future.get().error_message(), "The update was cancelled");
  expect_untouched();  // the partial download went too

  // Nothing is left holding the install: the same update can be had at once.
  {
    std::lock_guard lock(mutex_);
    offer_.serve_package = nullptr;
  }
  Status again = updater.download_and_install([](const Json&) {});
  EXPECT_TRUE(again.ok()) << again.error_message();
  EXPECT_EQ(current_program_output(root_), "1.2.0\n");
}

TEST_F(UpdateRig, WhatKilledDownloadsLeftGoesWithTheNextInstall) {
  write_file(root_ / ".download-a1b2c3", std::string(4096, 'x'));
  write_file(root_ / ".download-zzzzzz", "partial");
  ASSERT_EQ(attempt(genuine_offer(genuine_sig_)), "");
  for (const auto& entry : fs::directory_iterator(root_)) {
    EXPECT_NE(entry.path().filename().string().rfind(".download-", 0), 0u) << entry.path();
  }
}

TEST_F(UpdateRig, TwoInstallsWithoutARestartKeepTheRunningVersion) {
  ASSERT_EQ(attempt(genuine_offer(genuine_sig_)), "");  // 1.1.1 runs, 1.2.0 is current
  const fs::path next = make_package(dir_.path() / "next", "1.3.0");
  const std::string path = "/releases/" + package_name("1.3.0");
  {
    std::lock_guard lock(mutex_);
    more_packages_[path] = read_file(next);
  }
  Offer offer = offer_of("1.3.0", server_->base_url() + path,
                         sign(key_, next, release_comment("1.3.0", package_name("1.3.0"))));
  ASSERT_EQ(attempt(offer), "");
  EXPECT_EQ(current_program_output(root_), "1.3.0\n");
  EXPECT_EQ(read_file(program_), "#!/bin/sh\necho 1.1.1\n") << "the running program was removed";
  Updater updater(settings(offer));
  auto restart = updater.restart_program();
  ASSERT_TRUE(restart.ok()) << restart.error_message();
  EXPECT_EQ(*restart, fs::canonical(root_ / "versions" / "1.3.0" / "bin" / "quillo"));
}

}  // namespace
}  // namespace quillo::updater
