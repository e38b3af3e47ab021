// The command table: which page call runs which handler, on which thread, with which
// argument, and how its result becomes the answer.
#include "lib/core/dispatch.h"

#include <string_view>
#include <utility>

#include "commands/ai.h"
#include "commands/build.h"
#include "commands/projects.h"
#include "commands/settings.h"
#include "platform/tasks.h"
#include "types/records.h"

namespace lib {
namespace {

constexpr std::string_view kTaskNotStarted = "Task konnte nicht gestartet werden: ";

using Json = nlohmann::json;

// Reads the page argument under `key` with `read`; a failure comes back as the whole
// "invalid args" text that answers the call.
template <class Read>
auto read_arg(const PageCall& call, std::string_view key, Read read)
    -> decltype(read(std::declval<const Json&>())) {
  const std::string k(key);
  const auto invalid = [&](const std::string& reason) {
    return types::fail("invalid args `" + k + "` for command `" + call.name + "`: " + reason);
  };
  if (std::holds_alternative<Bytes>(call.args)) {
    return invalid("command " + call.name + " expected a value for key " + k +
                   " but the IPC call used a bytes payload");
  }
  if (const auto* unreadable = std::get_if<UnreadableArgs>(&call.args)) {
    return invalid(unreadable->reason);
  }
  const Json& args = std::get<Json>(call.args);
  const auto member = args.is_object() ? args.find(k) : args.end();
  if (!args.is_object() || member == args.end()) {
    return invalid("command " + call.name + " missing required key " + k);
  }
  auto value = read(*member);
  if (!value) return invalid(value.error());
  return value;
}

// `build` takes any JSON value at all. It is handed on where it stands in the call: a copy
// would recurse once per level of nesting.
types::Result<const Json*> any_value(const Json& value) { return &value; }

template <class T>
void answer(const Reply& reply, const types::Result<T>& result) {
  if (result) {
    reply.resolve(types::to_compact(*result));
  } else {
    reply.reject(result.error());
  }
}

void answer_null(const Reply& reply, const types::Status& status) {
  if (status) {
    reply.resolve("null");
  } else {
    reply.reject(status.error());
  }
}

// Moves the whole call into a task of its own; `body(call, state, app)` then runs there,
// reads the argument and answers. Nothing keeps a handle to the task.
template <class Body>
void run_as_task(PageCall& call, const AppState& state, const platform::AppHandlePtr& app,
                 Body body) {
  const Reply reply = call.reply;
  const types::Status started = platform::spawn_task(
      [call = std::move(call), state, app, body]() mutable { body(call, state, app); });
  // Without a thread the call would never be answered; say why instead.
  if (!started) reply.reject(std::string(kTaskNotStarted) + started.error());
}

// ---- rows: each runs one command for a matched call and answers it ----

using Row = void (*)(PageCall&, const AppState&, const platform::AppHandlePtr&);

void list_projects_row(PageCall& c, const AppState& s, const platform::AppHandlePtr&) {
  auto listed = commands::projects::list_projects(s);
  if (!listed) return c.reply.reject(listed.error());
  // The files have all been read here, in the call's turn; the records are written later, side
  // by side (the list can be megabytes), each with the comma or bracket after it, and each is
  // dropped once written. Behind "[" they are the compact list.
  auto projects = std::make_shared<std::vector<types::Project>>(std::move(listed).value());
  const std::size_t count = projects->size();
  if (count == 0) return c.reply.resolve("[]");
  c.reply.resolve_parts(count + 1, [projects, count](std::size_t i) -> std::string {
    if (i == 0) return "[";
    types::Project& project = (*projects)[i - 1];
    std::string text = types::to_compact(project);
    text += i < count ? ',' : ']';
    project = types::Project{};
    return text;
  });
}

void save_project_row(PageCall& c, const AppState& s, const platform::AppHandlePtr&) {
  auto project = read_arg(c, "project", types::project_from_value);
  if (!project) return c.reply.reject(project.error());
  answer(c.reply, commands::projects::save_project(s, std::move(project).value()));
}

void delete_project_row(PageCall& c, const AppState& s, const platform::AppHandlePtr&) {
  auto id = read_arg(c, "id", types::string_from_value);
  if (!id) return c.reply.reject(id.error());
  answer_null(c.reply, commands::projects::delete_project(s, *id));
}

void duplicate_project_row(PageCall& c, const AppState& s, const platform::AppHandlePtr&) {
  auto id = read_arg(c, "id", types::string_from_value);
  if (!id) return c.reply.reject(id.error());
  answer(c.reply, commands::projects::duplicate_project(s, *id));
}

void get_settings_row(PageCall& c, const AppState& s, const platform::AppHandlePtr&) {
  answer(c.reply, commands::settings::get_settings(s));
}

void save_settings_row(PageCall& c, const AppState& s, const platform::AppHandlePtr&) {
  auto settings = read_arg(c, "settings", types::app_settings_from_value);
  if (!settings) return c.reply.reject(settings.error());
  answer(c.reply, commands::settings::save_settings(s, std::move(settings).value()));
}

void list_builds_row(PageCall& c, const AppState& s, const platform::AppHandlePtr&) {
  answer(c.reply, commands::build::list_builds(s));
}

void cancel_build_row(PageCall& c, const AppState&, const platform::AppHandlePtr&) {
  commands::build::cancel_build();
  c.reply.resolve("null");
}

// ---- asynchronous rows ----
// `generate`, `generate_image` and `start_build` go here. Each row calls run_as_task; its
// body obtains the arguments in table order (`state`/`app` first, then the page argument
// through read_arg, rejecting on failure), runs the handler and answers as the rows above.
// `build` is read with any_value.

void generate_row(PageCall& c, const AppState& s, const platform::AppHandlePtr& a) {
  run_as_task(c, s, a, [](PageCall& call, const AppState& state, const platform::AppHandlePtr&) {
    auto request = read_arg(call, "request", types::ai_request_from_value);
    if (!request) return call.reply.reject(request.error());
    answer(call.reply, commands::ai::generate(state, std::move(request).value()));
  });
}

void generate_image_row(PageCall& c, const AppState& s, const platform::AppHandlePtr& a) {
  run_as_task(c, s, a, [](PageCall& call, const AppState&, const platform::AppHandlePtr&) {
    auto request = read_arg(call, "request", types::image_request_from_value);
    if (!request) return call.reply.reject(request.error());
    auto image = commands::ai::generate_image(std::move(request).value());
    if (!image) return call.reply.reject(image.error());
    call.reply.resolve(types::json_quote(*image));
  });
}

// Answers only when the build has ended; its "build-done" event has gone out by then.
void start_build_row(PageCall& c, const AppState& s, const platform::AppHandlePtr& a) {
  run_as_task(c, s, a,
              [](PageCall& call, const AppState& state, const platform::AppHandlePtr& app) {
                auto build = read_arg(call, "build", any_value);
                if (!build) return call.reply.reject(build.error());
                answer(call.reply, commands::build::start_build(state, app, **build));
              });
}

// The names by length, compared in this order. No allocation, no hashing: a switch on the
// length and then byte runs of that length.
Row find_row(std::string_view name) {
  switch (name.size()) {
    case 8:
      if (name == "generate") return generate_row;
      break;
    case 11:
      if (name == "start_build") return start_build_row;
      if (name == "list_builds") return list_builds_row;
      break;
    case 12:
      if (name == "save_project") return save_project_row;
      if (name == "get_settings") return get_settings_row;
      if (name == "cancel_build") return cancel_build_row;
      break;
    case 13:
      if (name == "list_projects") return list_projects_row;
      if (name == "save_settings") return save_settings_row;
      break;
    case 14:
      if (name == "delete_project") return delete_project_row;
      if (name == "generate_image") return generate_image_row;
      break;
    case 17:
      if (name == "duplicate_project") return duplicate_project_row;
      break;
    default: break;
  }
  return nullptr;
}

}  // namespace

bool dispatch_command(PageCall call, const AppState& state, platform::AppHandlePtr app) {
  const Row row = find_row(call.name);
  if (row == nullptr) return false;
  row(call, state, app);
  return true;
}

}  // namespace lib
