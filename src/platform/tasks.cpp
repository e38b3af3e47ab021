#include "platform/tasks.h"

#include <system_error>
#include <thread>

#include "platform/fs.h"

namespace platform {

types::Status spawn_task(std::function<void()> task) {
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    return types::fail(os_error_text(e.code()));
  }
  return types::ok_status();
}

}  // namespace platform
