// With no Secret Service to talk to, every operation fails with a clear
// error instead of falling back to somewhere less safe.

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/keyring/keyring_commands.hpp"
#include "core/ports/secret_store.hpp"

namespace quillo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(KeyringUnavailable, DeadBusGivesANoKeyringErrorForEveryOperation) {
  // A socket file nobody listens on: connecting is refused at once.
  std::string dir = (std::filesystem::temp_directory_path() / "quillo-deadbus-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string socket_path = dir + "/bus";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
  // Must happen before this process first touches the bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path).c_str(), 1);

  auto secrets = ports::make_system_secret_store();
  CommandTable table;
  keyring::register_keyring_commands(table, *secrets);
  const std::string password = "sk-must-not-appear-anywhere";
  const Json who = {{"service", "openai"}, {"account", "quillo"}};
  Json with_password = who;
  with_password["password"] = password;

  for (const auto& [command, args] :
       {std::pair{"keyring.get_password", who}, std::pair{"keyring.set_password", with_password},
        std::pair{"keyring.delete_password", who}}) {
    SCOPED_TRACE(command);
    auto result = table.find(command)->handler(Invocation{"main", args, {}});
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error_message(), StartsWith("No keyring available: "));
    EXPECT_THAT(result.error_message(), Not(HasSubstr(password)));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillo
