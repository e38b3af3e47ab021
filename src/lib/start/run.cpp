/*
 * Builds the application context on a separate thread and gives the main window its icon. The
 * context comes back through an optional shared with the calling thread, which looks at it only
 * after the thread call has returned without an error. A failure there exits with 101, whereas the
 * icon step gives up quietly and still reports success.
 */
#include "lib/start/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "platform/tasks.h"

namespace lib {

shell::AppContext build_context_on_thread(const ContextBuilder& build, shell::AssetTable assets,
                                          std::size_t stack_bytes) {
  std::optional<shell::AppContext> context;
  const int err = platform::run_on_thread(stack_bytes, "qm-context", [&] {
    try {
      context = build(std::move(assets));
    } catch (...) {
      // The exception stops on the new thread; the empty optional carries the failure back to the
      // caller.
      context.reset();
    }
  });
  if (err != 0) {
    std::fprintf(stderr,
                 "quillmere: failed to create the thread with the 8 MiB stack that builds the "
                 "application context: %s\n",
                 std::strerror(err));
    std::exit(101);
  }
  if (!context) {
    std::fprintf(stderr,
                 "quillmere: the generated application context failed during its creation\n");
    std::exit(101);
  }
  return std::move(*context);
}

types::Status setup_hook(shell::App& app) {
  shell::Window* main = app.window("main");
  if (main == nullptr) return types::ok_status();
  const auto png = app.assets().get("/icon.png");
  if (!png) return types::ok_status();
  const auto image = app.decode_png(*png);
  if (!image) return types::ok_status();
  (void)main->set_icon(*image);
  return types::ok_status();
}

}  // namespace lib
