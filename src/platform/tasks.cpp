#include "platform/tasks.h"

#include <thread>

namespace platform {

void spawn_task(std::function<void()> task) { std::thread(std::move(task)).detach(); }

}  // namespace platform
