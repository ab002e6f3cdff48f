/*
 * Translates canonical accelerator names into what X needs: an XKB key name, a US keysym, or a
 * keycode of the connected keyboard. One static table feeds all three lookups, and a name missing
 * from it gives nullopt or a null pointer. Only the keycode lookup talks to the server. It goes by
 * physical position first and by symbol second, so a shortcut stays on the same key when the
 * layout changes.
 */
#include "platform/x11/x11_keys.hpp"

#include "platform/x11/us_keysyms.hpp"

#include <cstring>
#include <string>
#include <unordered_map>

namespace quillo::x11 {

namespace {

// One key described in two ways: its position, as an XKB name of at most four characters, and the
// symbol it types on a US keyboard without Shift.
struct KeyPlace {
  const char* xkb;
  KeySym us_symbol;
};

// Built on first use and kept for the life of the program. The string_view keys and the XKB names
// point at literals, so pointers handed out from here stay valid. Keypad digits carry their
// symbols without NumLock, for example Num7 is XK_KP_Home, matching the unshifted level used for
// the other keys.
const std::unordered_map<std::string_view, KeyPlace>& places() {
  // Laid out by rows of the keyboard.
  // clang-format off
  static const std::unordered_map<std::string_view, KeyPlace> table = {
      {"Q", {"AD01", XK_q}}, {"W", {"AD02", XK_w}}, {"E", {"AD03", XK_e}}, {"R", {"AD04", XK_r}},
      {"T", {"AD05", XK_t}}, {"Y", {"AD06", XK_y}}, {"U", {"AD07", XK_u}}, {"I", {"AD08", XK_i}},
      {"O", {"AD09", XK_o}}, {"P", {"AD10", XK_p}}, {"A", {"AC01", XK_a}}, {"S", {"AC02", XK_s}},
      {"D", {"AC03", XK_d}}, {"F", {"AC04", XK_f}}, {"G", {"AC05", XK_g}}, {"H", {"AC06", XK_h}},
      {"J", {"AC07", XK_j}}, {"K", {"AC08", XK_k}}, {"L", {"AC09", XK_l}}, {"Z", {"AB01", XK_z}},
      {"X", {"AB02", XK_x}}, {"C", {"AB03", XK_c}}, {"V", {"AB04", XK_v}}, {"B", {"AB05", XK_b}},
      {"N", {"AB06", XK_n}}, {"M", {"AB07", XK_m}},
      {"1", {"AE01", XK_1}}, {"2", {"AE02", XK_2}}, {"3", {"AE03", XK_3}}, {"4", {"AE04", XK_4}},
      {"5", {"AE05", XK_5}}, {"6", {"AE06", XK_6}}, {"7", {"AE07", XK_7}}, {"8", {"AE08", XK_8}},
      {"9", {"AE09", XK_9}}, {"0", {"AE10", XK_0}},
      {"Minus", {"AE11", XK_minus}}, {"Equal", {"AE12", XK_equal}},
      {"Backquote", {"TLDE", XK_grave}}, {"BracketLeft", {"AD11", XK_bracketleft}},
      {"BracketRight", {"AD12", XK_bracketright}}, {"Backslash", {"BKSL", XK_backslash}},
      {"Semicolon", {"AC10", XK_semicolon}}, {"Quote", {"AC11", XK_apostrophe}},
      {"Comma", {"AB08", XK_comma}}, {"Period", {"AB09", XK_period}},
      {"Slash", {"AB10", XK_slash}}, {"IntlBackslash", {"LSGT", XK_less}},
      {"F1", {"FK01", XK_F1}}, {"F2", {"FK02", XK_F2}}, {"F3", {"FK03", XK_F3}},
      {"F4", {"FK04", XK_F4}}, {"F5", {"FK05", XK_F5}}, {"F6", {"FK06", XK_F6}},
      {"F7", {"FK07", XK_F7}}, {"F8", {"FK08", XK_F8}}, {"F9", {"FK09", XK_F9}},
      {"F10", {"FK10", XK_F10}}, {"F11", {"FK11", XK_F11}}, {"F12", {"FK12", XK_F12}},
      {"F13", {"FK13", XK_F13}}, {"F14", {"FK14", XK_F14}}, {"F15", {"FK15", XK_F15}},
      {"F16", {"FK16", XK_F16}}, {"F17", {"FK17", XK_F17}}, {"F18", {"FK18", XK_F18}},
      {"F19", {"FK19", XK_F19}}, {"F20", {"FK20", XK_F20}}, {"F21", {"FK21", XK_F21}},
      {"F22", {"FK22", XK_F22}}, {"F23", {"FK23", XK_F23}}, {"F24", {"FK24", XK_F24}},
      {"Up", {"UP", XK_Up}}, {"Down", {"DOWN", XK_Down}}, {"Left", {"LEFT", XK_Left}},
      {"Right", {"RGHT", XK_Right}}, {"Home", {"HOME", XK_Home}}, {"End", {"END", XK_End}},
      {"PageUp", {"PGUP", XK_Prior}}, {"PageDown", {"PGDN", XK_Next}},
      {"Insert", {"INS", XK_Insert}}, {"Delete", {"DELE", XK_Delete}},
      {"Space", {"SPCE", XK_space}}, {"Enter", {"RTRN", XK_Return}}, {"Tab", {"TAB", XK_Tab}},
      {"Backspace", {"BKSP", XK_BackSpace}}, {"Escape", {"ESC", XK_Escape}},
      {"ContextMenu", {"MENU", XK_Menu}},
      {"Num0", {"KP0", XK_KP_Insert}}, {"Num1", {"KP1", XK_KP_End}},
      {"Num2", {"KP2", XK_KP_Down}}, {"Num3", {"KP3", XK_KP_Next}},
      {"Num4", {"KP4", XK_KP_Left}}, {"Num5", {"KP5", XK_KP_Begin}},
      {"Num6", {"KP6", XK_KP_Right}}, {"Num7", {"KP7", XK_KP_Home}},
      {"Num8", {"KP8", XK_KP_Up}}, {"Num9", {"KP9", XK_KP_Prior}},
      {"NumAdd", {"KPAD", XK_KP_Add}}, {"NumSubtract", {"KPSU", XK_KP_Subtract}},
      {"NumMultiply", {"KPMU", XK_KP_Multiply}}, {"NumDivide", {"KPDV", XK_KP_Divide}},
      {"NumDecimal", {"KPDL", XK_KP_Delete}}, {"NumEnter", {"KPEN", XK_KP_Enter}},
      {"NumEqual", {"KPEQ", XK_KP_Equal}},
      {"PrintScreen", {"PRSC", XK_Print}}, {"Pause", {"PAUS", XK_Pause}},
      {"AudioVolumeUp", {"VOL+", XF86XK_AudioRaiseVolume}},
      {"AudioVolumeDown", {"VOL-", XF86XK_AudioLowerVolume}},
      {"AudioVolumeMute", {"MUTE", XF86XK_AudioMute}},
      {"MediaPlayPause", {"I172", XF86XK_AudioPlay}},
      {"MediaStop", {"I174", XF86XK_AudioStop}},
      {"MediaTrackNext", {"I171", XF86XK_AudioNext}},
      {"MediaTrackPrevious", {"I173", XF86XK_AudioPrev}},
  };
  // clang-format on
  return table;
}

// XKB key names are fixed four-byte fields, so a full one such as "AD01" has no terminator and
// strcmp would read past it. Shorter names such as "UP" are padded with zeros, where the
// comparison ends early.
bool same_name(const char* a, const char* b) { return std::strncmp(a, b, XkbKeyNameLength) == 0; }

// Resolves the wanted name through the alias list, then scans the keycodes for the key carrying
// the resulting name. Gives nullopt when the server returns no description or names, or when no
// key has that name.
std::optional<KeyCode> keycode_by_xkb_name(Display* display, const char* wanted) {
  // No map parts are requested; the description only supplies the keycode range and a place for
  // XkbGetNames to store its result.
  XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (!xkb) return std::nullopt;
  std::optional<KeyCode> found;
  if (XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, xkb) == Success && xkb->names &&
      xkb->names->keys) {
    // Aliases map another name onto the real one ("MENU" -> "COMP").
    const char* real = wanted;
    // Without a matching alias, real stays the wanted name and the scan below looks for it
    // directly.
    for (int i = 0; i < xkb->names->num_key_aliases; ++i) {
      if (same_name(xkb->names->key_aliases[i].alias, wanted)) {
        real = xkb->names->key_aliases[i].real;
        break;
      }
    }
    // The counter is an int because a KeyCode is one byte: with a maximum of 255 it would wrap to
    // 0 and the loop would not end.
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
      if (same_name(xkb->names->keys[code].name, real)) {
        found = static_cast<KeyCode>(code);
        break;
      }
    }
  }
  // Frees the description together with its names. real may point into the alias list, so it must
  // not be used after this.
  XkbFreeKeyboard(xkb, 0, True);
  return found;
}

}  // namespace

// Needs no display: the answer comes from the table and does not depend on the user's layout.
std::optional<unsigned long> us_keysym(std::string_view canonical_key) {
  auto it = places().find(canonical_key);
  if (it == places().end()) return std::nullopt;
  return it->second.us_symbol;
}

// The returned pointer refers to a string literal, so the caller must not free it; null means the
// name is unknown.
const char* xkb_key_name(std::string_view canonical_key) {
  auto it = places().find(canonical_key);
  return it == places().end() ? nullptr : it->second.xkb;
}

// Position decides before symbol. On a German layout "Z" maps to AB01, the key in the US Z
// position, although that key types y there; a search by symbol would pick the key at AD06
// instead.
std::optional<KeyCode> keycode_for(Display* display, std::string_view canonical_key) {
  auto it = places().find(canonical_key);
  if (it == places().end()) return std::nullopt;
  if (auto code = keycode_by_xkb_name(display, it->second.xkb)) return code;
  // Reached when the position name was not found on this keyboard. This search follows the current
  // layout, so the key may sit elsewhere than on a US keyboard, and 0 means no key produces the
  // symbol.
  KeyCode code = XKeysymToKeycode(display, it->second.us_symbol);
  if (code == 0) return std::nullopt;
  return code;
}

}  // namespace quillo::x11
