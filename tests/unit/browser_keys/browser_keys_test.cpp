// Which key presses are browser keys, whatever Caps Lock, Num Lock or the
// keypad do to the event.
#include <gtest/gtest.h>

#include "gtk_browser_keys.hpp"

namespace {

using shell::gtk::BrowserKey;
using shell::gtk::classify_browser_key;

// One key event, as key value and modifier state, with the class expected for it; the name only
// labels a failure.
struct Case {
    const char* name;
    guint keyval;
    guint state;
    BrowserKey expected;
};

// On the usual keyboard mapping MOD1 is Alt.
constexpr guint ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK, alt = GDK_MOD1_MASK;
// Locks that are merely switched on show up in the event state beside the keys held down, so a
// comparison of the whole state would miss Ctrl+F while Num Lock is on.
constexpr guint caps_lock = GDK_LOCK_MASK, num_lock = GDK_MOD2_MASK;

// The case of a letter cannot stand for Shift. GDK_KEY_F with Ctrl and Caps Lock is find, while
// the same key value with Ctrl and Shift is none. Shift separates reload from
// reload_ignoring_cache and rules out Alt+Left, but leaves the zoom keys as they are: Ctrl+0 and
// Ctrl+Shift+0 both reset. Keypad keys have key values of their own, such as GDK_KEY_KP_Add for
// plus, and need their own rows.
const Case cases[] = {
    {"Ctrl+F", GDK_KEY_f, ctrl, BrowserKey::find},
    {"Ctrl+F with Caps Lock", GDK_KEY_F, ctrl | caps_lock, BrowserKey::find},
    {"Ctrl+F with Num Lock", GDK_KEY_f, ctrl | num_lock, BrowserKey::find},
    {"Ctrl+P", GDK_KEY_p, ctrl, BrowserKey::print},
    {"F5", GDK_KEY_F5, 0, BrowserKey::reload},
    {"Ctrl+R", GDK_KEY_r, ctrl, BrowserKey::reload},
    {"Reload key", GDK_KEY_Reload, 0, BrowserKey::reload},
    {"Ctrl+Shift+R", GDK_KEY_R, ctrl | shift, BrowserKey::reload_ignoring_cache},
    {"Shift+F5", GDK_KEY_F5, shift, BrowserKey::reload_ignoring_cache},
    {"Ctrl+F5", GDK_KEY_F5, ctrl, BrowserKey::reload_ignoring_cache},
    {"Alt+Left", GDK_KEY_Left, alt, BrowserKey::back},
    {"Alt+Left on the keypad", GDK_KEY_KP_Left, alt | num_lock, BrowserKey::back},
    {"Back key", GDK_KEY_Back, 0, BrowserKey::back},
    {"Alt+Right", GDK_KEY_Right, alt, BrowserKey::forward},
    {"Forward key", GDK_KEY_Forward, 0, BrowserKey::forward},
    // Zoom: some layouts need Shift for plus, minus or zero, others not.
    {"Ctrl+plus", GDK_KEY_plus, ctrl | shift, BrowserKey::zoom_in},
    {"Ctrl+equal", GDK_KEY_equal, ctrl, BrowserKey::zoom_in},
    {"Ctrl+plus on the keypad", GDK_KEY_KP_Add, ctrl | num_lock, BrowserKey::zoom_in},
    {"Ctrl+minus", GDK_KEY_minus, ctrl, BrowserKey::zoom_out},
    {"Ctrl+underscore", GDK_KEY_underscore, ctrl | shift, BrowserKey::zoom_out},
    {"Ctrl+minus on the keypad", GDK_KEY_KP_Subtract, ctrl, BrowserKey::zoom_out},
    {"Ctrl+0", GDK_KEY_0, ctrl, BrowserKey::zoom_reset},
    {"Ctrl+Shift+0", GDK_KEY_0, ctrl | shift, BrowserKey::zoom_reset},
    {"Ctrl+0 on the keypad", GDK_KEY_KP_0, ctrl | num_lock | caps_lock, BrowserKey::zoom_reset},
    // Not browser keys: plain typing and other combinations.
    {"f", GDK_KEY_f, 0, BrowserKey::none},
    {"Ctrl+Alt+F", GDK_KEY_f, ctrl | alt, BrowserKey::none},
    {"Ctrl+Shift+F", GDK_KEY_F, ctrl | shift, BrowserKey::none},
    {"Ctrl+Shift+P", GDK_KEY_P, ctrl | shift, BrowserKey::none},
    {"Left", GDK_KEY_Left, 0, BrowserKey::none},
    {"Ctrl+Left", GDK_KEY_Left, ctrl, BrowserKey::none},
    {"Alt+Shift+Left", GDK_KEY_Left, alt | shift, BrowserKey::none},
    {"R", GDK_KEY_R, shift, BrowserKey::none},
    {"plus", GDK_KEY_plus, shift, BrowserKey::none},
    {"0", GDK_KEY_0, 0, BrowserKey::none},
    {"Ctrl+Alt+plus", GDK_KEY_plus, ctrl | alt, BrowserKey::none},
    {"Alt+minus", GDK_KEY_minus, alt, BrowserKey::none},
};

// All rows run inside one test. EXPECT_EQ lets the loop go on after a mismatch, so a single run
// lists each wrong row by name.
TEST(BrowserKeys, ClassifiesEachKeyPress) {
    for (const Case& c : cases)
        EXPECT_EQ(classify_browser_key(c.keyval, GdkModifierType(c.state)), c.expected) << c.name;
}

}  // namespace
