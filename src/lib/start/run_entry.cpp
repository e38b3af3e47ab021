// main's whole work: the pieces registered with the shell in their fixed order.
// Kept apart from run.cpp because only the executable carries the generated asset table.
#include <cstdio>

#include "lib/core/app_state.h"
#include "lib/core/dispatch.h"
#include "lib/start/run.h"
#include "lib/start/run_context.h"
#include "shell/core/assets.h"

namespace lib {

int run(int argc, char** argv) {
  shell::Builder builder;
  builder.manage(AppState::create()).setup(&setup_hook).invoke_handler(&dispatch_command);
  shell::AppContext context = build_context_on_thread(&run::inner, shell::embedded_asset_table());
  const types::Status status = builder.run(std::move(context), argc, argv);
  std::fprintf(stderr, "quillmere: error while running the application: %s\n",
               status.ok() ? "the event loop ended" : status.error().c_str());
  return 101;
}

}  // namespace lib
