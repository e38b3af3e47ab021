// A scripted HTTP/1.1 service on plain sockets, for what a library server cannot do: drop a
// kept-alive connection right after reading a request, before a single answer byte. Answers
// keep the connection open; every request is recorded as it arrives.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Plays a fixed list of answers to whatever connects on loopback. The constructor opens the
// listener and starts an accept thread, which gives each connection its own thread running a read,
// record, answer loop. The script is shared by all connections, so steps are used up in the order
// requests are recorded, not per connection. The mutex guards the script, the recorded requests
// and the open sockets. A request is recorded before its answer is sent, so a client holding an
// answer will find its request in the list.
class RawService {
 public:
  struct Step {
    int status = 200;
    std::string body;
    bool drop = false;  // read the request, then close the connection without answering
  };
  static Step dropped() { return {0, {}, true}; }
  struct Seen {
    std::string method;
    std::string target;
    std::string body;
  };

  // Requests beyond the script are answered 599 "unscripted request".
  explicit RawService(std::vector<Step> script) : script_(script.begin(), script.end()) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero-initialised, so the port is 0 and the kernel picks a free one; getsockname then reads
    // back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(listener_, 16);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, once the listener is set up and all members, including those declared after
    // the thread, are constructed.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~RawService() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
    // After this join no connection can be added, so the thread list below can be walked without
    // the lock.
    acceptor_.join();
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Wakes threads blocked in a read. Closing is left to serve(), which needs the mutex to
      // finish, so the lock must be released before the joins.
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : connections_) t.join();
    ::close(listener_);
  }
  RawService(const RawService&) = delete;
  RawService& operator=(const RawService&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<Seen> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  void accept_loop() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard<std::mutex> lock(mu_);
      open_.push_back(fd);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    // Outlives each turn of the loop, because one read may already hold the start of the next
    // request.
    std::string in;
    for (;;) {
      Seen seen;
      if (!read_request(fd, in, seen)) break;
      Step step{599, "unscripted request"};
      {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.push_back(seen);
        if (!script_.empty()) {
          step = script_.front();
          script_.pop_front();
        }
      }
      if (step.drop) break;
      const std::string answer = "HTTP/1.1 " + std::to_string(step.status) +
                                 " Scripted\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(step.body.size()) +
                                 "\r\nConnection: keep-alive\r\n\r\n" + step.body;
      if (!write_all(fd, answer)) break;
    }
    // Unlisting and closing under one lock keeps the destructor from shutting down a descriptor
    // number that has since been reused.
    std::lock_guard<std::mutex> lock(mu_);
    open_.erase(std::find(open_.begin(), open_.end(), fd));
    ::close(fd);
  }

  // One request from the connection (bytes after it stay in `in`); false at its end.
  static bool read_request(int fd, std::string& in, Seen& seen) {
    std::size_t head_end;
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more(fd, in)) return false;
    }
    const std::string head = in.substr(0, head_end);
    const std::size_t sp1 = head.find(' ');
    const std::size_t sp2 = head.find(' ', sp1 + 1);
    seen.method = head.substr(0, sp1);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from position 4:
    // "/a".
    seen.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t length = 0;
    // The lowered copy has the same offsets as the original. The pattern is 17 characters long,
    // and stoul skips blanks and stops at the line end. Without the header the body is empty.
    if (const std::size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::stoul(head.substr(at + 17));
    }
    const std::size_t body_start = head_end + 4;
    while (in.size() < body_start + length) {
      if (!read_more(fd, in)) return false;
    }
    seen.body = in.substr(body_start, length);
    in.erase(0, body_start + length);
    return true;
  }

  static bool read_more(int fd, std::string& in) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    in.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  static bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
      // into an error return instead of a SIGPIPE that would end the process.
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::deque<Step> script_;
  std::vector<Seen> seen_;
  std::vector<int> open_;
  std::vector<std::thread> connections_;
};

}  // namespace testsupport
