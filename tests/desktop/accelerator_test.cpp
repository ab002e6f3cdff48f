/*
 * Pins the text form of shortcuts. Parsing takes modifiers in varied order, case and spelling,
 * to_string writes one canonical text that must parse back to an equal value, and refused text
 * yields an exact message quoting the input. Both tests walk a table, and a row that parses when
 * it should not, or the reverse, ends its test there.
 */
#include <gtest/gtest.h>

#include "core/common/accelerator.hpp"

namespace quillo::shortcuts {
namespace {

struct Accepted {
  const char* text;
  const char* canonical;
};

TEST(Accelerator, AcceptsRecorderOutputAndWritesCanonicalForm) {
  const Accepted cases[] = {
      {"CommandOrControl+Shift+K", "CommandOrControl+Shift+K"},
      {"Shift+CommandOrControl+k", "CommandOrControl+Shift+K"},  // press order, any case
      {"Alt+1", "Alt+1"},
      {"CommandOrControl+Up", "CommandOrControl+Up"},
      {"Shift+F5", "Shift+F5"},
      {"CommandOrControl+Num4", "CommandOrControl+Num4"},
      {"CommandOrControl+Space", "CommandOrControl+Space"},
      {"Alt+Enter", "Alt+Enter"},
      {"CommandOrControl+Escape", "CommandOrControl+Escape"},
      {"CommandOrControl+Minus", "CommandOrControl+Minus"},
      {"Alt+Shift+BracketLeft", "Alt+Shift+BracketLeft"},
      {"Ctrl+Option+Meta+KeyK", "CommandOrControl+Alt+Super+K"},
      {" Control + Digit7 ", "CommandOrControl+7"},  // blanks around tokens, physical-code names
      {"CmdOrCtrl+ArrowLeft", "CommandOrControl+Left"},
      {"Alt+NumpadAdd", "Alt+NumAdd"},
      {"Ctrl+Esc", "CommandOrControl+Escape"},
      {"F13", "F13"},  // types nothing: allowed bare
      {"MediaPlayPause", "MediaPlayPause"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error_message();
    // Aliases collapse and modifiers are reordered here: Ctrl+Option+Meta+KeyK comes back as
    // CommandOrControl+Alt+Super+K, and Shift+CommandOrControl+k as CommandOrControl+Shift+K.
    EXPECT_EQ(parsed->to_string(), c.canonical) << c.text;
    // The canonical text parses back to the same combination.
    auto again = parse_accelerator(parsed->to_string());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *parsed);
  }
}

// The whole message is compared, so each row also fixes which complaint is made.
// CommandOrControl+Control+K counts as a repeat because both names mean one modifier, and the
// message uses the canonical name. K and Space are refused bare, unlike F13 in the table above.
TEST(Accelerator, ParseErrorsSayWhatIsWrong) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Invalid shortcut '': it is empty"},
      {"   ", "Invalid shortcut '   ': it is empty"},
      {"Ctrl++K", "Invalid shortcut 'Ctrl++K': a part between '+' signs is empty"},
      {"Ctrl+", "Invalid shortcut 'Ctrl+': a part between '+' signs is empty"},
      {"Ctrl+Foo", "Invalid shortcut 'Ctrl+Foo': unknown key or modifier 'Foo'"},
      {"Ctrl+K+J", "Invalid shortcut 'Ctrl+K+J': more than one key ('K' and 'J')"},
      {"K+Ctrl", "Invalid shortcut 'K+Ctrl': the key 'K' must come last"},
      {"Ctrl+Shift", "Invalid shortcut 'Ctrl+Shift': no key after the modifiers"},
      {"CommandOrControl+Control+K",
       "Invalid shortcut 'CommandOrControl+Control+K': 'CommandOrControl' is given twice"},
      {"K",
       "Invalid shortcut 'K': 'K' needs at least one modifier (CommandOrControl, Alt, Shift or "
       "Super)"},
      {"Space",
       "Invalid shortcut 'Space': 'Space' needs at least one modifier (CommandOrControl, Alt, "
       "Shift or Super)"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed) << text;
    // The input is quoted as given, blanks included, so the empty text and the three blanks get
    // different messages for the same reason.
    EXPECT_EQ(parsed.error_message(), message);
  }
}

}  // namespace
}  // namespace quillo::shortcuts
