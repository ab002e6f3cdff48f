// Remembering and restoring the previous window.
#include <gtest/gtest.h>

#include "core/focus/focus.hpp"
#include "core/prompt_window/prompt_window.hpp"
#include "desktop/desktop_rig.hpp"

namespace quillo::testing {
namespace {

TEST(Focus, RestoreActivatesTheCapturedWindowAndWaitsForIt) {
  DesktopRig rig;
  Status before = restore_previous_focus(*rig.desktop);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error_message(), "No previous window to restore");

  rig.active_window.windows = {{0x100, 7}, {0x200, 7}};
  rig.active_window.active_app = PreviousApp{7, 0x200};
  ASSERT_TRUE(open_prompt_window(*rig.desktop, PromptContext{"p", false}));
  rig.main_thread.drain();
  rig.journal.clear();

  // Repeated restores go to the same window: the capture is not consumed.
  ASSERT_TRUE(restore_previous_focus(*rig.desktop));
  ASSERT_TRUE(restore_previous_focus(*rig.desktop));
  EXPECT_EQ(rig.active_window.activated, (std::vector<std::uint64_t>{0x200, 0x200}));
  // No fixed pause: the window manager's word is waited for instead.
  EXPECT_EQ(rig.journal.entries(), (std::vector<std::string>{}));
  rig.main_thread.drain();
  EXPECT_EQ(rig.selections.watchers(), 0u);

  // A window manager that ignores the request: the restore still succeeds
  // once the bound has passed (the paste checks again).
  rig.active_window.ignores_activation = true;
  rig.active_window.active_app = PreviousApp{9, 0x900};
  ASSERT_TRUE(restore_previous_focus(*rig.desktop));
  EXPECT_EQ(rig.active_window.active_app->window, 0x900u);
}

TEST(Focus, AGoneWindowFallsBackToItsProcessThenFails) {
  DesktopRig rig;
  rig.active_window.windows = {{0x100, 7}};
  rig.active_window.active_app = PreviousApp{7, 0x200};  // 0x200 has closed
  ASSERT_TRUE(open_prompt_window(*rig.desktop, PromptContext{"p", false}));
  ASSERT_TRUE(restore_previous_focus(*rig.desktop));
  EXPECT_EQ(rig.active_window.activated, (std::vector<std::uint64_t>{0x100}));

  rig.active_window.windows.clear();  // the application has quit
  Status gone = restore_previous_focus(*rig.desktop);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error_message(), "No previous window to restore");
  EXPECT_EQ(rig.active_window.activated.size(), 1u);
}

TEST(Focus, MissingAppStateIsReported) {
  DesktopRig rig(/*with_app_state=*/false);
  Status st = restore_previous_focus(*rig.desktop);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error_message(), "Failed to access app state");
}

}  // namespace
}  // namespace quillo::testing
