// The application handle: what commands may ask of the running application without knowing
// the window. The desktop shell implements it; tests use a recording fake.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "types/result.h"

namespace platform {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends `event` with a compact JSON payload text to every listener of the page.
  // May be called from any thread; delivery to the page happens on the main thread.
  virtual types::Status emit(std::string_view event, std::string payload_json) = 0;
  // The folder named by the application identifier in the roaming data folder, or a failure
  // text when the system names no such folder. Touches nothing on disk.
  virtual types::Result<std::filesystem::path> app_data_dir() const = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace platform
