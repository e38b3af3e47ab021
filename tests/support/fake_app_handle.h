// An application handle that records every event instead of sending it to a page.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_handle.h"

namespace testsupport {

// Events are kept in the order emitted. mu_ guards events_, so emit and events may run on
// different threads; data_dir_ is set only by the constructor and is read without the lock.
class FakeAppHandle : public platform::AppHandle {
 public:
  explicit FakeAppHandle(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  types::Status emit(std::string_view event, std::string payload_json) override {
    std::lock_guard<std::mutex> lock(mu_);
    events_.emplace_back(std::string(event), std::move(payload_json));
    return types::ok_status();
  }
  types::Result<std::filesystem::path> app_data_dir() const override {
    // Constructing the handle with an empty path lets a test exercise this failure.
    if (data_dir_.empty()) return types::fail("no roaming application-data folder");
    return data_dir_;
  }

  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard<std::mutex> lock(mu_);
    // Returns a copy, so callers can walk it while others emit.
    return events_;
  }

 private:
  std::filesystem::path data_dir_;
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace testsupport
