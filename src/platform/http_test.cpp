/*
 * Drives HttpClient against scripted services, httplib servers and a bare proxy socket, and checks
 * both ends: what send() returns and, where it matters, which requests arrived. The line drawn
 * throughout is that send() fails when no final status came in, while an error status is an
 * ordinary answer and a body cut short is an answer with body_error set. Several tests send more
 * than once through one client, because it must stay usable after an error status, a skipped body
 * or a dropped connection. The last two tests need no server and cover decoding and query
 * encoding.
 */
#include "platform/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "fake_service.h"
#include "raw_service.h"
#include "temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeService;

// A function that returns a value can't use ASSERT, hence EXPECT. The client is moved out of the
// result because HttpClient declares move operations and so can't be copied.
HttpClient make_client(std::chrono::milliseconds timeout = 10s) {
  auto client = HttpClient::create(timeout);
  EXPECT_TRUE(client.ok()) << client.error();
  return std::move(client).value();
}

TEST(HttpClient, GetSendsOnlyTheClientDefaultsAndTheGivenHeaders) {
  FakeService service;
  service.script({{200, "hallo", "text/plain"}});
  auto client = make_client();
  HttpRequest req;
  req.url = service.base_url() + "/a%20b/c?x=1&y=%2B";
  req.headers = {{"Authorization", "Bearer k"}};
  const auto res = client.send(req);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "hallo");
  EXPECT_TRUE(res->body_error.empty());

  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // The escapes must arrive as written: %20 and %2B are neither decoded nor encoded a second time.
  EXPECT_EQ(seen[0].target, "/a%20b/c?x=1&y=%2B");
  EXPECT_EQ(seen[0].body, "");
  std::vector<std::pair<std::string, std::string>> want = {
      {"Accept", "*/*"}, {"Authorization", "Bearer k"}, {"Host", service.base_url().substr(7)}};
  auto got = seen[0].headers;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

TEST(HttpClient, PostSendsTheBodyWithoutAskingToContinue) {
  FakeService service;
  service.script({{201, "{}"}});
  auto client = make_client();
  HttpRequest req;
  req.method = "POST";
  req.url = service.base_url() + "/openai";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = std::string(1500 * 1024, 'x');  // large enough for libcurl's Expect header
  const auto res = client.send(req);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 201);

  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/openai");
  EXPECT_EQ(seen[0].body.size(), req.body.size());
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two bodies of 1.5 MB each.
  EXPECT_TRUE(seen[0].body == req.body);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(req.body.size()));
  // send() adds the line "Expect:" with no value, which is how libcurl is told to leave that
  // header out.
  EXPECT_FALSE(seen[0].has_header("Expect"));
  EXPECT_FALSE(seen[0].has_header("User-Agent"));
}

// A connection of its own per request: libcurl sends a request again, unasked, when a reused
// connection dies before the answer, and the service must see each request at most once.
TEST(HttpClient, EachRequestGoesOutOnAConnectionOfItsOwn) {
  FakeService service;
  service.script({{503, "busy"}, {404, "nope"}, {200, "ok"}});
  auto client = make_client();
  HttpRequest req;
  req.url = service.base_url() + "/";
  for (int status : {503, 404, 200}) {
    const auto res = client.send(req);
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->status, status);
  }
  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 3u);
  // A reused connection would show the same client port twice.
  EXPECT_NE(seen[1].remote_port, seen[0].remote_port);
  EXPECT_NE(seen[2].remote_port, seen[1].remote_port);
}

// The service keeps the first connection alive, then reads the next request and hangs up
// without a word: that request failed, and nothing is sent in its place.
TEST(HttpClient, ARequestTheServiceDroppedIsNotSentAgain) {
  for (const std::string method : {"POST", "GET"}) {
    SCOPED_TRACE(method);
    // The third answer is bait: if the dropped request were sent again, the second send would come
    // back with 200 and the service would count three requests instead of two.
    testsupport::RawService service(
        {{503, "busy"}, testsupport::RawService::dropped(), {200, "ok"}});
    auto client = make_client();
    HttpRequest req;
    req.method = method;
    req.url = service.base_url() + "/openai";
    req.body = method == "POST" ? "{}" : "";
    const auto first = client.send(req);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->status, 503);
    const auto second = client.send(req);
    // The text after << is evaluated only when the check fails, so second->status is read only if
    // there is a response.
    EXPECT_FALSE(second.ok()) << "status " << second->status;
    EXPECT_EQ(service.requests().size(), 2u);
  }
}

// An error status doesn't make libcurl fail the transfer here, so status and body reach the
// caller, and an empty body is no failure either.
TEST(HttpClient, ErrorStatusesAreAnswersNotFailures) {
  FakeService service;
  service.script({{500, "kaputt", "text/plain"}, {404, ""}});
  auto client = make_client();
  HttpRequest req;
  req.url = service.base_url() + "/";
  auto res = client.send(req);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, "kaputt");
  res = client.send(req);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "");
}

TEST(HttpClient, WantBodyFalseLeavesTheBodyUnread) {
  FakeService service;
  service.script({{500, std::string(200000, 'e')}, {200, "next"}});
  auto client = make_client();
  HttpRequest req;
  req.url = service.base_url() + "/";
  std::vector<std::uint16_t> asked;
  req.want_body = [&asked](std::uint16_t s) {
    asked.push_back(s);
    return s < 400;
  };
  auto res = client.send(req);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, "");
  // on_body stops the transfer by returning 0, which libcurl reports as a write error. send()
  // recognises it by body_skipped and returns an ordinary answer without body_error.
  EXPECT_TRUE(res->body_error.empty());
  // The client stays usable after the cut-off transfer.
  res = client.send(req);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->body, "next");
  // want_body is asked once per request, with that request's own status.
  EXPECT_EQ(asked, (std::vector<std::uint16_t>{500, 200}));
}

TEST(HttpClient, FollowsRedirectsAndReportsTheFinalAnswer) {
  httplib::Server server;
  server.Get("/from",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to", 302); });
  server.Get("/to", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("moved away", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  // The port is bound before the thread starts, so the URL can be built while the server is still
  // coming up; the loop below waits until it accepts.
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);
  HttpRequest req;
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/from";
  std::vector<std::uint16_t> asked;
  req.want_body = [&asked](std::uint16_t s) {
    asked.push_back(s);
    return true;
  };
  // The client goes before the server stops, so no idle connection keeps it waiting.
  const auto res = make_client().send(req);
  // Stopped and joined before the first ASSERT: listening blocks the thread until stop(), and
  // leaving the test with a joinable thread would terminate the program.
  server.stop();
  t.join();
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "moved away");
  // The 302 came with a Location, so on_header treated its header block as a step on the way and
  // didn't ask about its body.
  EXPECT_EQ(asked, (std::vector<std::uint16_t>{404}));
}

TEST(HttpClient, RefusedConnectionFailsTheSend) {
  int port;
  {
    FakeService gone;  // a port that was just free and is closed again
    // The port follows the last colon; the first one belongs to "http:".
    port = std::stoi(gone.base_url().substr(gone.base_url().rfind(':') + 1));
  }
  auto client = make_client();
  HttpRequest req;
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  const auto res = client.send(req);
  ASSERT_FALSE(res.ok());
  // Without its first letter the word matches "Connection" as well as "connect", whichever wording
  // libcurl picks.
  EXPECT_NE(res.error().find("onnect"), std::string::npos) << res.error();
}

TEST(HttpClient, BodyCutShortIsAReadFailureWithTheStatus) {
  FakeService service;
  service.script({{200, "{\"files\":", "application/json", FakeService::Action::kTruncatedBody}});
  auto client = make_client();
  HttpRequest req;
  req.url = service.base_url() + "/";
  const auto res = client.send(req);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 200);
  // The headers were complete before the connection broke, so the error goes into body_error and
  // the send itself succeeds. The partial text is not handed out as body.
  EXPECT_FALSE(res->body_error.empty());
}

TEST(HttpClient, TotalTimeOutEndsASilentService) {
  FakeService service;
  // The answer is held back for 700 ms against a limit of 200 ms, so time runs out before a status
  // line arrives and the send fails as a whole.
  service.script({{200, "late", "text/plain", FakeService::Action::kAnswer, 700ms}});
  auto client = make_client(200ms);
  HttpRequest req;
  req.url = service.base_url() + "/";
  const auto res = client.send(req);
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error().find("timed out"), std::string::npos) << res.error();
}

TEST(HttpClient, RejectsAnUntrustedCertificate) {
  testsupport::TempDir dir;
  const auto key = dir.path() / "key.pem";
  const auto cert = dir.path() / "cert.pem";
  // The certificate signs itself, so no authority known to libcurl vouches for it and peer
  // verification has to refuse it.
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-keyout " +
      key.string() + " -out " + cert.string() + " 2>/dev/null";
  // Without a usable openssl command there is nothing to test, so the test is skipped, not failed.
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a test certificate";
  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);
  HttpRequest req;
  req.url = "https://127.0.0.1:" + std::to_string(port) + "/";
  const auto res = make_client().send(req);
  server.stop();
  t.join();
  ASSERT_FALSE(res.ok()) << "status " << res->status;
  EXPECT_NE(res.error().find("certificate"), std::string::npos) << res.error();
}

// A proxy that grants one CONNECT tunnel and then drops it: its "200 Connection established"
// is the proxy's word, not the service's, so the send must fail rather than pass for an answer.
TEST(HttpClient, ProxyTunnelStatusIsNoAnswerOfTheService) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  // Listening starts before the client exists, so its connection waits in the queue even if the
  // proxy thread reaches accept() later.
  ASSERT_EQ(::listen(listener, 1), 0);
  // The port was left at 0, which makes bind() pick a free one; this call reads back which.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::string request_head;
  std::thread proxy([&] {
    const int conn = ::accept(listener, nullptr, nullptr);
    if (conn < 0) return;
    char buf[1024];
    // The request head may arrive in several pieces, so reading goes on until the blank line that
    // ends it.
    while (request_head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) break;
      request_head.append(buf, static_cast<std::size_t>(n));
    }
    const std::string granted = "HTTP/1.1 200 Connection established\r\n\r\n";
    (void)::write(conn, granted.data(), granted.size());
    ::close(conn);
  });

  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  // libcurl takes its proxy from these variables when it performs the request, so they must stay
  // set until send() returns. A no_proxy from the surrounding environment could lead the request
  // past the proxy.
  testsupport::ScopedEnv https_proxy("https_proxy", proxy_url.c_str());
  testsupport::ScopedEnv no_proxy("no_proxy", nullptr);
  testsupport::ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  HttpRequest req;
  // Names under .invalid never resolve, so the request can get out only through the proxy, which
  // receives the name unresolved.
  req.url = "https://quillmere.invalid/openai";
  const auto res = make_client().send(req);
  // The proxy thread writes request_head, so it has to be joined before the text is read.
  proxy.join();
  ::close(listener);
  EXPECT_EQ(request_head.rfind("CONNECT quillmere.invalid:443 ", 0), 0u) << request_head;
  ASSERT_FALSE(res.ok()) << "status " << res->status << ", body error: " << res->body_error;
}

// C3 BC is a whole "ü" and stays. The next C3 is followed by "n", so it alone is replaced and the
// "n" survives; FF can't occur in UTF-8 and is replaced too.
TEST(HttpResponse, TextReplacesMalformedBytes) {
  HttpResponse res;
  res.body = "gr\xC3\xBC\xC3n \xFF!";
  EXPECT_EQ(res.text(), "gr\xC3\xBC\xEF\xBF\xBDn \xEF\xBF\xBD!");
}

TEST(FormQuery, Table) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Encoding works byte by byte: "ü" is C3 BC and becomes %C3%BC. "~" is escaped although plain
  // URL encoding leaves it, "&" and "=" inside a value are escaped so they can't split the pair,
  // and an empty value keeps its "=".
  struct Case {
    Pairs in;
    std::string out;
  } cases[] = {
      {{}, ""},
      {{{"width", "1024"}, {"height", "-5"}, {"model", ""}}, "width=1024&height=-5&model="},
      {{{"model", "a b+c/d"}}, "model=a+b%2Bc%2Fd"},
      {{{"k", "*-._~ü&="}}, "k=*-._%7E%C3%BC%26%3D"},
  };
  for (const auto& c : cases) EXPECT_EQ(form_query(c.in), c.out);
}

}  // namespace
}  // namespace platform
