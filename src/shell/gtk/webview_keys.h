// Keys the window takes on itself because WebKitGTK leaves them to the application.
#pragma once

#include <gdk/gdk.h>

namespace shell {

// The web view's editing command for a key press that the page left unhandled: Ctrl+Z undoes,
// Ctrl+Shift+Z and Ctrl+Y redo, whatever the lock keys. Null for every other key.
const char* editing_command_for_key(guint keyval, GdkModifierType state);

}  // namespace shell
