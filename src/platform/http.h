// A small HTTP client over libcurl. One client serves the requests of one command run in turn,
// each on a connection of its own, so a request reaches the service at most once; it is not
// shared between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/result.h"

namespace platform {

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  // Sent as given, in this order; libcurl adds only Host, Accept: */* and, for POST,
  // Content-Length.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with POST only
  // Asked once the final status and headers are in; false leaves the body unread (and empty).
  std::function<bool(std::uint16_t status)> want_body;
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;  // the raw bytes
  // libcurl's description when the status and headers arrived but the body did not; empty
  // when the body was read.
  std::string body_error;

  // The body decoded as UTF-8, each malformed sequence replaced by U+FFFD.
  std::string text() const;
};

class HttpClient {
 public:
  // Certificates are verified and redirects followed (at most 10, never from HTTPS to plain
  // HTTP). `total_timeout` bounds each request from connecting to the last body byte. Fails with
  // libcurl's description when no client can be made.
  static types::Result<HttpClient> create(std::chrono::milliseconds total_timeout);

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Fails with libcurl's description when no final status arrived: no connection, a name,
  // TLS or protocol failure, or the time-out.
  types::Result<HttpResponse> send(const HttpRequest& request);

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A query in the application/x-www-form-urlencoded form: "k=v&k2=v2", a blank as "+", every
// byte but A-Z a-z 0-9 "*" "-" "." "_" as %XX.
std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs);

// libcurl's description of a final error status ("The requested URL returned error: 404").
std::string http_status_text(std::uint16_t status);

}  // namespace platform
