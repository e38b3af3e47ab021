#include "platform/http.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/fs.h"

namespace platform {
namespace {

CURLcode global_init() {
  static std::once_flag once;
  static CURLcode rc = CURLE_OK;
  std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return rc;
}

// libcurl follows a Location of every 3xx answer but 304.
bool is_followed_redirect(std::uint16_t status) {
  return status >= 300 && status < 400 && status != 304;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// What one transfer has seen so far; filled by the callbacks.
struct Transfer {
  const HttpRequest* request = nullptr;
  std::uint16_t block_status = 0;  // status line of the header block being read
  bool block_has_location = false;
  bool final_headers = false;  // the status and headers of the answer itself are in
  std::uint16_t status = 0;
  bool read_body = true;
  bool body_skipped = false;
  std::string body;
};

// One header line per call; a blank line closes a block (interim answers and followed
// redirects each bring one before the final answer).
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (t->final_headers) return len;  // trailers
  std::string_view line(data, len);
  if (line.substr(0, 5) == "HTTP/") {
    t->block_status = 0;
    t->block_has_location = false;
    const size_t sp = line.find(' ');
    if (sp != line.npos) {
      unsigned code = 0;
      for (size_t i = sp + 1; i < line.size() && i < sp + 4 && line[i] >= '0' && line[i] <= '9';
           ++i) {
        code = code * 10 + static_cast<unsigned>(line[i] - '0');
      }
      t->block_status = static_cast<std::uint16_t>(code);
    }
  } else if (line == "\r\n" || line == "\n") {
    const std::uint16_t s = t->block_status;
    const bool interim = s >= 100 && s < 200;
    if (!interim && !(is_followed_redirect(s) && t->block_has_location)) {
      t->final_headers = true;
      t->status = s;
      t->read_body = !t->request->want_body || t->request->want_body(s);
    }
  } else if (starts_with_nocase(line, "location:")) {
    t->block_has_location = true;
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (t->final_headers && !t->read_body) {
    t->body_skipped = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  t->body.append(data, len);
  return len;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

struct HttpClient::Impl {
  CURL* curl = nullptr;
  long timeout_ms = 0;
  ~Impl() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

std::string HttpResponse::text() const { return utf8_lossy(body); }

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

types::Result<HttpClient> HttpClient::create(std::chrono::milliseconds total_timeout) {
  if (const CURLcode rc = global_init(); rc != CURLE_OK) {
    return types::fail(curl_easy_strerror(rc));
  }
  auto impl = std::make_unique<Impl>();
  impl->curl = curl_easy_init();
  if (impl->curl == nullptr) return types::fail(curl_easy_strerror(CURLE_FAILED_INIT));
  impl->timeout_ms = static_cast<long>(total_timeout.count());
  return HttpClient(std::move(impl));
}

types::Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
  CURL* c = impl_->curl;
  curl_easy_reset(c);

  char errbuf[CURL_ERROR_SIZE] = {0};
  Transfer t;
  t.request = &request;

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next != nullptr) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  for (const auto& [name, value] : request.headers) add_header(name + ": " + value);

  const bool https = request.url.rfind("https://", 0) == 0;
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, impl_->timeout_ms);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // A connection of its own, closed after the answer: libcurl sends a request once more, on
  // its own, when a reused connection dies before the first answer byte, and the service
  // (rate-limited per request) must see each request at most once. libcurl has no switch for
  // that resend; it only ever happens on a reused connection.
  curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  // Through a proxy, its CONNECT answer would otherwise pass for the service's status line.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (request.method == "POST") {
    // No "Expect: 100-continue" round trip for larger bodies.
    add_header("Expect:");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode rc = curl_easy_perform(c);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);

  const std::string description = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
  if (rc != CURLE_OK && !t.final_headers) return types::fail(description);

  HttpResponse response;
  response.status = t.status;
  if (!t.final_headers) {
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    response.status = static_cast<std::uint16_t>(code);
  }
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.body_skipped)) {
    if (t.read_body) response.body = std::move(t.body);
  } else {
    response.body_error = description;
  }
  return response;
}

std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto encode = [](std::string& out, std::string_view s) {
    for (char ch : s) {
      const auto b = static_cast<unsigned char>(ch);
      if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*' ||
          b == '-' || b == '.' || b == '_') {
        out += ch;
      } else if (b == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
      }
    }
  };
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    encode(out, key);
    out += '=';
    encode(out, value);
  }
  return out;
}

std::string http_status_text(std::uint16_t status) {
  return "The requested URL returned error: " + std::to_string(status);
}

}  // namespace platform
