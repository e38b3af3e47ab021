#include "commands/build_runner.h"

#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "commands/build.h"
#include "commands/scaffold.h"
#include "platform/fd.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "types/json_write.h"
#include "types/text.h"

namespace commands::build {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadBuffer = 8192;
constexpr auto kPollInterval = std::chrono::milliseconds(200);

// The output lines of one build, shared by the job and its two readers.
struct LineList {
  std::mutex mu;
  std::vector<std::string> lines;
  // Set when a reader failed while appending: the list may then be half-changed.
  bool damaged = false;
};

// Whether a JSON string literal of `text` needs any escape (see json_write::append_quoted).
bool needs_escape(std::string_view text) {
  for (char c : text)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return true;
  return false;
}

// The lines one reader found in one read, with their event payloads, not yet shared.
struct Batch {
  std::vector<std::string> lines;
  std::vector<std::string> payloads;
};

// Takes one raw line into the batch: decoded, trailing white space removed, dropped when
// nothing is left.
void take_line(std::string_view raw, Batch& batch) {
  // Most output is valid UTF-8: decode (and copy) only the lines that need it.
  std::string decoded;
  std::string_view text = raw;
  if (!platform::is_valid_utf8(raw)) {
    decoded = platform::utf8_lossy(raw);
    text = decoded;
  }
  const std::string_view line = types::text::trim_end(text);
  if (line.empty()) return;
  std::string payload;
  payload.reserve(line.size() + 16);
  payload += "{\"line\":";
  if (needs_escape(line)) {
    types::json_write::append_quoted(payload, line);
  } else {
    payload += '"';
    payload += line;
    payload += '"';
  }
  payload += '}';
  batch.lines.emplace_back(line);
  batch.payloads.push_back(std::move(payload));
}

// Appends the batch to the shared list under one lock, then sends its events after the lock
// is released, so a slow page never holds up the other reader. One lock per read rather than
// per line: two readers taking turns on the lock for every line spend most of their time
// handing it over.
void flush(Batch& batch, LineList& list, platform::AppHandle& app) {
  if (batch.lines.empty()) return;
  {
    std::lock_guard<std::mutex> lock(list.mu);
    try {
      list.lines.insert(list.lines.end(), std::make_move_iterator(batch.lines.begin()),
                        std::make_move_iterator(batch.lines.end()));
    } catch (...) {
      list.damaged = true;
      throw;
    }
  }
  for (auto& payload : batch.payloads) (void)app.emit("build-log", std::move(payload));
  batch.lines.clear();
  batch.payloads.clear();
}

// One reader thread: the stream to its end, split at line feeds; the last line counts
// without one. An exception ends the reader; the job ignores it.
void read_lines(int fd, std::shared_ptr<LineList> list, platform::AppHandlePtr app) {
  try {
    std::string pending;
    Batch batch;
    platform::read_all(fd, kReadBuffer, [&](std::string_view chunk) {
      for (;;) {
        const std::size_t nl = chunk.find('\n');
        if (nl == std::string_view::npos) {
          pending.append(chunk);
          break;
        }
        if (pending.empty()) {
          take_line(chunk.substr(0, nl), batch);
        } else {
          pending.append(chunk.substr(0, nl));
          take_line(pending, batch);
          pending.clear();
        }
        chunk.remove_prefix(nl + 1);
      }
      flush(batch, *list, *app);
    });
    if (!pending.empty()) take_line(pending, batch);
    flush(batch, *list, *app);
  } catch (...) {
  }
}

// Starts a reader for `fd`; the descriptor is closed when the thread cannot start.
std::thread start_reader(int fd, const std::shared_ptr<LineList>& list,
                         const platform::AppHandlePtr& app) {
  try {
    return std::thread(read_lines, fd, list, app);
  } catch (...) {
    platform::Fd unread(fd);  // closed on the way out
    throw;
  }
}

std::string program_file_name(const std::string& package_name) {
  return package_name + std::string(platform::kExecutableSuffix);
}

fs::path built_program(const fs::path& project_dir, const std::string& package_name) {
  return project_dir / "target" / "release" / program_file_name(package_name);
}

bool exists_quietly(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

std::string package_name_for(std::string_view app_name) {
  std::string name;
  for (char ch : app_name) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 'A' && b <= 'Z')
      name += static_cast<char>(b - 'A' + 'a');
    else if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))
      name += ch;
    else if ((b & 0xC0) == 0x80)
      continue;  // continuation byte: its character is counted once
    else
      name += '_';
  }
  const auto first = name.find_first_not_of('_');
  if (first == std::string::npos) return "my_ai_tool";
  name = name.substr(first, name.find_last_not_of('_') - first + 1);
  if (name[0] >= '0' && name[0] <= '9') name.insert(0, "a");
  return name;
}

fs::path build_base_dir(const platform::AppHandle& app) {
  if (auto dir = app.app_data_dir()) return dir.value();
  if (auto roaming = platform::roaming_data_dir()) return *roaming;
  return ".";
}

BuildOutput run_cargo(const platform::AppHandlePtr& app, const fs::path& project_dir,
                      const std::string& package_name) {
  BuildOutput out;
  platform::SpawnOptions options;
  options.cwd = project_dir;
  auto spawned = platform::Child::spawn("cargo", {"build", "--release"}, options);
  if (!spawned) {
    out.logs.push_back(std::string(kCargoStartFailed) + spawned.error());
    return out;
  }
  platform::Child& child = spawned.value();

  auto list = std::make_shared<LineList>();
  std::thread out_reader = start_reader(child.release_stdout(), list, app);
  std::thread err_reader;
  try {
    err_reader = start_reader(child.release_stderr(), list, app);
  } catch (...) {
    // The job ends here; the first reader finishes on its own with the stream.
    out_reader.detach();
    throw;
  }

  bool stopped = false;
  std::optional<platform::ExitStatus> exit_status;  // empty when asking for the end failed
  for (;;) {
    if (CANCEL_FLAG.load()) {
      (void)child.kill();
      stopped = true;
      if (auto w = child.wait()) exit_status = *w;
      break;
    }
    auto polled = child.try_wait();
    if (!polled) break;
    if (polled->has_value()) {
      exit_status = **polled;
      break;
    }
    child.pause_until_exit(kPollInterval);  // ends early when the tool exits
  }

  out_reader.join();
  err_reader.join();
  {
    std::lock_guard<std::mutex> lock(list->mu);
    // The readers have ended: the list is ours alone now, so it moves rather than copies.
    if (!list->damaged) out.logs = std::move(list->lines);
  }

  if (exit_status && exit_status->success() && !stopped) {
    const fs::path program = built_program(project_dir, package_name);
    if (exists_quietly(program)) out.exe_path = platform::utf8_lossy(program.string());
  }
  out.success = out.exe_path.has_value();
  out.canceled = stopped;
  return out;
}

BuildOutput run_build_task(platform::AppHandlePtr app, fs::path outputs_dir, std::string app_name,
                           std::string version, std::vector<types::GeneratedFile> files) {
  const std::string package = package_name_for(app_name);
  const fs::path project_dir = build_base_dir(*app) / "builder" / package;
  const fs::path output_dir = outputs_dir / package;
  std::error_code ec;
  fs::create_directories(output_dir, ec);

  scaffold_project(project_dir, package, app_name, version);
  write_request_files(project_dir, files);

  BuildOutput out = run_cargo(app, project_dir, package);

  if (CANCEL_FLAG.load()) {
    out.success = false;
    out.canceled = true;
  }
  if (out.exe_path) {
    // From the path itself, not from its text, which may have lost bytes in decoding.
    const fs::path copy = output_dir / program_file_name(package);
    // In one step, so a failed copy never leaves a half-written program where the outputs
    // list would find it; a failure is ignored.
    (void)platform::copy_file_atomic(built_program(project_dir, package), copy);
    if (exists_quietly(copy)) out.exe_path = platform::utf8_lossy(copy.string());
  }
  return out;
}

}  // namespace commands::build
