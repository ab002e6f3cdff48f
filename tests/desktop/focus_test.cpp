// Remembering and restoring the previous window.
#include <gtest/gtest.h>

#include "core/focus/focus.hpp"
#include "core/prompt_window/prompt_window.hpp"
#include "desktop/desktop_rig.hpp"

namespace quillo::testing {
namespace {

TEST(Focus, RestoreActivatesTheCapturedWindowThenPauses) {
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
  EXPECT_EQ(rig.journal.entries(), (std::vector<std::string>{"sleep 30ms", "sleep 30ms"}));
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
