// One call of the page as the shell hands it to the command handler: its name, its arguments
// and the channel of its answer. The shell and the dispatcher both build on this header, so
// neither includes the other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace lib {

// The answer channel of one page call. Answered exactly once: later answers are dropped.
// Copies share the channel, so a task may carry it to another thread.
class Reply {
 public:
  // `sink(true, json_text)` for success, `sink(false, failure_text)` for a failure.
  using Sink = std::function<void(bool ok, std::string text)>;
  // Makes part `i` of an answer in parts. Asked once for each i, from any thread, several at
  // a time; it owns what it needs.
  using MakePart = std::function<std::string(std::size_t i)>;
  // Takes a success whose JSON text is the `count` parts that `make` gives, joined in order.
  using PartsSink = std::function<void(std::size_t count, MakePart make)>;
  // Without `parts_sink` an answer in parts is made here and reaches `sink` joined.
  explicit Reply(Sink sink, PartsSink parts_sink = nullptr);

  void resolve(std::string json_text) const { answer(true, std::move(json_text)); }
  // Success with the JSON text that the `count` parts of `make` make joined in order: where
  // the channel takes parts, a large answer is never copied whole, and it may start on its
  // way before its last part is made.
  void resolve_parts(std::size_t count, MakePart make) const;
  void reject(std::string failure_text) const { answer(false, std::move(failure_text)); }
  bool answered() const;

 private:
  void answer(bool ok, std::string text) const;
  // Marks the channel answered and hands over its sinks; none when it already was answered.
  std::pair<Sink, PartsSink> claim() const;
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

// A raw byte payload in place of JSON arguments (accepted by no command with an argument).
struct Bytes {
  std::vector<std::uint8_t> data;
};

// Arguments that the shell could not take in (they nest deeper than it reads). Reading a page
// argument from them fails with `reason`; commands without one run as usual.
struct UnreadableArgs {
  std::string reason;
};

using Args = std::variant<nlohmann::json, Bytes, UnreadableArgs>;

struct PageCall {
  std::string name;
  Args args;
  Reply reply;
};

// The shell's refusal of a name outside the table.
std::string command_not_found_text(const std::string& name);

}  // namespace lib
