/*
 * Delivers one answer through shared state: copies of a Reply point to the same Channel, whose
 * mutex guards the flag and both sinks. Each way of answering first goes through claim, which
 * gives the sinks to the first caller and empty functions to later ones. The winner then calls its
 * sink with the lock released.
 */
#include "lib/core/page_call.h"

#include <mutex>

#include "platform/tasks.h"

namespace lib {

struct Reply::Channel {
  std::mutex mu;
  bool answered = false;
  Sink sink;
  PartsSink parts_sink;
};

Reply::Reply(Sink sink, PartsSink parts_sink) : channel_(std::make_shared<Channel>()) {
  channel_->sink = std::move(sink);
  channel_->parts_sink = std::move(parts_sink);
}

bool Reply::answered() const {
  std::lock_guard<std::mutex> lock(channel_->mu);
  return channel_->answered;
}

std::pair<Reply::Sink, Reply::PartsSink> Reply::claim() const {
  std::lock_guard<std::mutex> lock(channel_->mu);
  if (channel_->answered) return {};
  channel_->answered = true;
  return {std::move(channel_->sink), std::move(channel_->parts_sink)};
}

// The sinks are called outside the lock: a sink may hand the answer to another thread and
// wait for it.
void Reply::answer(bool ok, std::string text) const {
  const Sink sink = claim().first;
  if (sink) sink(ok, std::move(text));
}

void Reply::resolve_parts(std::size_t count, MakePart make) const {
  const auto [sink, parts_sink] = claim();
  // The parts sink is preferred when both are set.
  if (parts_sink) return parts_sink(count, std::move(make));
  if (!sink) return;
  std::vector<std::string> parts(count);
  // Each task writes only its own element of the presized vector, so the order holds whichever
  // finishes first.
  platform::run_parallel(count, [&](std::size_t i) { parts[i] = make(i); });
  std::size_t size = 0;
  for (const std::string& p : parts) size += p.size();
  std::string text;
  text.reserve(size);
  for (const std::string& p : parts) text += p;
  sink(true, std::move(text));
}

std::string command_not_found_text(const std::string& name) {
  return "Command " + name + " not found";
}

}  // namespace lib
