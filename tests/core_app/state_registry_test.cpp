/*
 * Checks that a registry keyed by type keeps the first object it is given: a second one of that
 * type is refused with false, and lookups still return the first.
 */
#include "core/app/state_registry.hpp"

#include <gtest/gtest.h>

#include "core/app/app_state.hpp"

namespace quillo {
namespace {

TEST(StateRegistry, SecondRegistrationOfATypeIsIgnored) {
  StateRegistry registry;
  EXPECT_EQ(registry.try_get<AppState>(), nullptr);
  auto first = std::make_shared<AppState>();
  first->previous_app = PreviousApp{42, 7};
  EXPECT_TRUE(registry.manage(first));
  EXPECT_FALSE(registry.manage(std::make_shared<AppState>()));
  auto got = registry.try_get<AppState>();
  // Compares pointers, so an equal copy would not pass.
  ASSERT_EQ(got, first);
  EXPECT_EQ(got->previous_app->pid, 42);
  // Distinct types live side by side.
  EXPECT_TRUE(registry.manage(std::make_shared<int>(5)));
  EXPECT_EQ(*registry.try_get<int>(), 5);
}

}  // namespace
}  // namespace quillo
