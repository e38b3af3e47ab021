// Presses key chords through the X server's test extension, as a keyboard would: the events
// reach the application through GTK like real ones (WebDriver's key actions do not, WebKit
// hands them to the page itself).
//
//   press_keys WINDOW CHORD...    e.g. press_keys 0x400003 ctrl+z ctrl+shift+z
//
// WINDOW (an X window id) gets the input focus first. A chord is key names (X key symbol
// names, "ctrl", "shift" and "alt" for the left modifier keys) joined by "+"; its keys go down
// in order and come up in reverse order.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

KeySym symbol_for(const std::string& name) {
  if (name == "ctrl") return XK_Control_L;
  if (name == "shift") return XK_Shift_L;
  if (name == "alt") return XK_Alt_L;
  return XStringToKeysym(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: press_keys WINDOW CHORD...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "press_keys: cannot open the display\n");
    return 1;
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "press_keys: the X server has no test extension\n");
    return 1;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  XSync(display, False);

  for (int i = 2; i < argc; ++i) {
    std::vector<KeyCode> codes;
    const std::string chord = argv[i];
    for (std::size_t at = 0; at <= chord.size();) {
      std::size_t end = chord.find('+', at + 1);  // a lone "+" is the key itself
      if (end == std::string::npos) end = chord.size();
      const std::string name = chord.substr(at, end - at);
      const KeySym symbol = symbol_for(name);
      const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
      if (code == 0) {
        std::fprintf(stderr, "press_keys: no key for \"%s\"\n", name.c_str());
        return 1;
      }
      codes.push_back(code);
      at = end + 1;
    }
    for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
      XTestFakeKeyEvent(display, *it, False, CurrentTime);
    }
    XSync(display, False);
  }
  XCloseDisplay(display);
  return 0;
}
