// Which key presses the shell turns into the web view's undo and redo.
#include "shell/gtk/webview_keys.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EditingKeys, UndoAndRedoAsInABrowsersTextField) {
  constexpr auto kCtrl = GDK_CONTROL_MASK;
  constexpr auto kShift = GDK_SHIFT_MASK;
  struct Case {
    guint keyval;
    unsigned state;
    std::string command;  // "" for none
  } cases[] = {
      {GDK_KEY_z, kCtrl, "Undo"},
      {GDK_KEY_Z, kCtrl | kShift, "Redo"},  // Shift gives the capital's key value
      {GDK_KEY_z, kCtrl | kShift, "Redo"},
      {GDK_KEY_y, kCtrl, "Redo"},
      // Caps Lock and Num Lock change nothing
      {GDK_KEY_Z, kCtrl | GDK_LOCK_MASK, "Undo"},
      {GDK_KEY_z, kCtrl | GDK_MOD2_MASK, "Undo"},
      {GDK_KEY_y, kCtrl | GDK_MOD2_MASK | GDK_LOCK_MASK, "Redo"},
      // other chords stay the page's
      {GDK_KEY_z, 0, ""},
      {GDK_KEY_Z, kShift, ""},
      {GDK_KEY_y, kCtrl | kShift, ""},
      {GDK_KEY_z, kCtrl | GDK_MOD1_MASK, ""},
      {GDK_KEY_z, kCtrl | GDK_SUPER_MASK, ""},
      {GDK_KEY_z, kCtrl | GDK_MOD4_MASK, ""},  // Super on X11
      {GDK_KEY_a, kCtrl, ""},
      {GDK_KEY_plus, kCtrl, ""},
      {GDK_KEY_minus, kCtrl, ""},
      {GDK_KEY_0, kCtrl, ""},
  };
  for (const Case& c : cases) {
    const char* command =
        shell::editing_command_for_key(c.keyval, static_cast<GdkModifierType>(c.state));
    EXPECT_EQ(command != nullptr ? std::string(command) : "", c.command)
        << gdk_keyval_name(c.keyval) << " with state " << c.state;
  }
}

}  // namespace
