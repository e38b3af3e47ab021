// A local stand-in for the AI services: an HTTP server on 127.0.0.1 that answers from a script
// (or a responder function) and records every request it receives.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class FakeService {
 public:
  enum class Action {
    kAnswer,         // answer normally
    kStopAfter,      // answer, close the connection and stop listening
    kTruncatedBody,  // send the status and headers, then close before the body
  };

  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    Action action = Action::kAnswer;
    std::chrono::milliseconds delay{0};
  };

  struct Seen {
    std::string method;
    std::string target;  // the raw request target: path and query as sent
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, without the server's own
    int remote_port = 0;

    // The value of a header (name compared without case), or "" when absent.
    std::string header(std::string_view name) const {
      for (const auto& [n, v] : headers) {
        if (same_name(n, name)) return v;
      }
      return {};
    }
    bool has_header(std::string_view name) const {
      return std::any_of(headers.begin(), headers.end(),
                         [&](const auto& h) { return same_name(h.first, name); });
    }
    static bool same_name(std::string_view a, std::string_view b) {
      return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
             });
    }
  };

  using Responder = std::function<Reply(const Seen&)>;

  FakeService() {
    server_.set_keep_alive_timeout(2);
    // Any path: decoded paths may hold line feeds, which "." would not match.
    const auto any = [this](const httplib::Request& req, httplib::Response& res) {
      handle(req, res);
    };
    server_.Get(R"([\s\S]*)", any);
    server_.Post(R"([\s\S]*)", any);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the server runs, so a quick destructor could hang the join.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeService() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Answers requests in order; a request beyond the script gets 599 "unscripted request".
  void script(std::vector<Reply> replies) {
    std::lock_guard<std::mutex> lock(mu_);
    script_.assign(replies.begin(), replies.end());
  }
  // Answers every request with the responder's reply (any thread may run it).
  void respond_with(Responder responder) {
    std::lock_guard<std::mutex> lock(mu_);
    responder_ = std::move(responder);
  }

  std::vector<Seen> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    Seen seen;
    seen.method = req.method;
    seen.target = req.target;
    seen.body = req.body;
    seen.remote_port = req.remote_port;
    for (const auto& [name, value] : req.headers) {
      // The server files its own facts about the peer as headers.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      seen.headers.emplace_back(name, value);
    }
    Reply reply{599, "unscripted request", "text/plain"};
    Responder responder;
    {
      std::lock_guard<std::mutex> lock(mu_);
      seen_.push_back(seen);
      if (responder_) {
        responder = responder_;
      } else if (!script_.empty()) {
        reply = script_.front();
        script_.pop_front();
      }
    }
    if (responder) reply = responder(seen);
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);

    res.status = reply.status;
    switch (reply.action) {
      case Action::kAnswer: res.set_content(reply.body, reply.content_type.c_str()); break;
      case Action::kStopAfter:
        res.set_header("Connection", "close");
        res.set_content(reply.body, reply.content_type.c_str());
        // Closes the listening socket at once; the answer in hand is still written.
        server_.stop();
        break;
      case Action::kTruncatedBody:
        res.set_content_provider(reply.body.size() + 100, reply.content_type.c_str(),
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        break;
    }
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::deque<Reply> script_;
  Responder responder_;
  std::vector<Seen> seen_;
};

}  // namespace testsupport
