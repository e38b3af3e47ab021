// The desktop shell on GTK 3 + WebKitGTK 4.1: what start-up registers with it and what the
// setup hook may ask of the running application. This header names no GTK type.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lib/core/app_state.h"
#include "lib/core/page_call.h"
#include "platform/app_handle.h"
#include "shell/core/context.h"
#include "types/result.h"

namespace shell {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// A window of the running application. Main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual types::Status set_icon(const Image& image) = 0;
};

// The running application as the setup hook sees it. Main thread only.
class App {
 public:
  virtual ~App() = default;
  // The window with `label`, or nullptr.
  virtual Window* window(std::string_view label) = 0;
  // Decodes PNG bytes to RGBA pixels.
  virtual types::Result<Image> decode_png(std::span<const std::uint8_t> png) = 0;
  virtual const AssetSet& assets() const = 0;
};

using SetupHook = std::function<types::Status(App&)>;
// Handles one page call; false leaves it unanswered (the name is not a command).
using CommandHandler =
    std::function<bool(lib::PageCall, const lib::AppState&, platform::AppHandlePtr)>;

class Builder {
 public:
  // The application's managed state, handed to every command.
  Builder& manage(lib::AppState state);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);

  // Builds the application from `context` and runs the event loop on the calling (main)
  // thread: creates the configured windows, calls the setup hook, serves the page. Closing the
  // window ends the process at once with exit code 0, waiting for nothing. Returns only when the
  // application cannot be built (no display, say), with the reason. `argv` may hold
  // "--automation", which lets WebKitWebDriver drive the one web view.
  types::Status run(AppContext context, int argc, char** argv);

 private:
  std::optional<lib::AppState> state_;
  SetupHook setup_;
  CommandHandler handler_;
};

}  // namespace shell
