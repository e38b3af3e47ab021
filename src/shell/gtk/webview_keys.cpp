#include "shell/gtk/webview_keys.h"

#include <gdk/gdkkeysyms.h>
#include <webkit2/webkit2.h>

namespace shell {
namespace {

// The modifiers a chord is made of; Caps Lock (LOCK), Num Lock (MOD2 on X11) and mouse
// buttons fall away. Spelled out, since GTK's default mask depends on the display.
constexpr guint kChordMask = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_MOD3_MASK |
                             GDK_MOD4_MASK | GDK_MOD5_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK |
                             GDK_META_MASK;

}  // namespace

const char* editing_command_for_key(guint keyval, GdkModifierType state) {
  const guint held = state & kChordMask;
  const guint key = gdk_keyval_to_lower(keyval);
  if (held == GDK_CONTROL_MASK && key == GDK_KEY_z) return WEBKIT_EDITING_COMMAND_UNDO;
  if (held == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_z) {
    return WEBKIT_EDITING_COMMAND_REDO;
  }
  if (held == GDK_CONTROL_MASK && key == GDK_KEY_y) return WEBKIT_EDITING_COMMAND_REDO;
  return nullptr;
}

}  // namespace shell
