/*
 * Exercises address policy, error texts and the HTTP clients against local test servers that stand
 * in for the network. Network overrides are put in place first, then a client is built and
 * fetches, and the tests compare the body or the exact error text, often along with the requests
 * the server recorded. The forge client keeps redirects inside one repository, while the download
 * client may change hosts. The later tests use a loopback host with a self-signed certificate and
 * cover posting, certificate checks and redirects of requests that carry a body or headers.
 */
#include <gtest/gtest.h>

#include "net/clients.hpp"
#include "net/forge.hpp"
#include "support/fakes.hpp"
#include "support/streaming_host.hpp"
#include "support/test_forge.hpp"
#include "support/wine.hpp"

namespace pm {
namespace {

using test::Reply;
using test::TestForge;

const std::string kHost(kForgeHost);
// Has no trailing slash: tests append paths to it, and on its own it is the bare repository path
// that the redirect policy refuses.
const std::string kRepo = "https://" + kHost + "/pellmar-morva/pellmar-morva";

// Checked against the system's own authorities (no authority handed over), Wine's Schannel
// takes whatever certificate a server shows; Windows checks it.
constexpr const char* kWineTakesAnyServer =
    "known Wine gap: Schannel under Wine takes any server's certificate when it is checked "
    "against the system's authorities";

struct RedirectCase {
  const char* what;
  std::string target;
  // Number of addresses already visited, the starting one included: 1 stands for the first
  // redirect, 3 for the last one allowed, and 4 is refused.
  std::size_t visited;
  bool follow;
};

// Calls the policy directly, without a server, so each address can be judged as text, including
// ones no test host answers for.
TEST(ForgeRedirectPolicy, FollowsOnlyHttpsPagesOfTheRepositoryOnTheForgeHost) {
  // The escaped cases matter because dot segments count even when encoded:
  // "/%2e%2e/%2E%2E/evil/raw/x" climbs over both repository segments and ends at "/evil/raw/x".
  // Encoded slashes, encoded backslashes and doubly encoded dots are refused too, while an
  // ordinary escape such as "%20" passes.
  const std::vector<RedirectCase> cases = {
      {"inside the repository", kRepo + "/releases/download/v2.4.0/a.zip", 1, true},
      {"host in capitals",
       "https://" +
           [] {
             // Host names are case-insensitive, so capitals in the host alone must not turn a good
             // address into a refused one.
             std::string upper = kHost;
             for (char& c : upper) c = static_cast<char>(std::toupper(c));
             return upper;
           }() +
           "/pellmar-morva/pellmar-morva/raw/x",
       1, true},
      {"other port", "https://" + kHost + ":8443/pellmar-morva/pellmar-morva/raw/x", 1, true},
      {"third hop", kRepo + "/raw/x", 3, true},
      {"fourth hop", kRepo + "/raw/x", 4, false},
      {"API path", "https://" + kHost + "/api/v1/repos/pellmar-morva/pellmar-morva/releases", 1,
       false},
      {"bare repository path", kRepo, 1, false},
      {"other repository", "https://" + kHost + "/pellmar-morva/other/raw/x", 1, false},
      {"http", "http://" + kHost + "/pellmar-morva/pellmar-morva/raw/x", 1, false},
      {"other host", "https://cdn.example.test/pellmar-morva/pellmar-morva/raw/x", 1, false},
      {"host as suffix", "https://evil" + kHost + "/pellmar-morva/pellmar-morva/raw/x", 1, false},
      {"dot segments resolved", kRepo + "/../other/raw/x", 1, false},
      {"encoded dot segments", kRepo + "/%2e%2e/%2E%2E/evil/raw/x", 1, false},
      {"encoded dot segment mixed", kRepo + "/.%2e/other/raw/x", 1, false},
      {"encoded slash", kRepo + "/..%2f..%2fevil", 1, false},
      {"encoded backslash", kRepo + "/..%5c..%5cevil", 1, false},
      {"double-encoded dots", kRepo + "/%252e%252e/other", 1, false},
      {"harmless escape", kRepo + "/releases/download/v2.4.0/a%20b.zip", 1, true},
  };
  for (const auto& c : cases) {
    // The visited list repeats one address, so cases differ just in its length and in the target.
    RedirectAttempt attempt{c.target, std::vector<std::string>(c.visited, kRepo + "/raw/start")};
    RedirectDecision decision = forge_redirect_policy(attempt);
    EXPECT_EQ(decision.follow, c.follow) << c.what << ": " << c.target;
    if (!decision.follow) {
      EXPECT_EQ(decision.cause, "unexpected redirect outside the project web") << c.what;
    }
  }
}

TEST(StatusText, UsesTheServersReasonOrTheStandardOne) {
  // An empty reason falls back to the standard phrase for the code, while "Busy" below replaces
  // the standard one. The 4xx and 5xx ranges choose between "client error" and "server error".
  EXPECT_EQ(status_error_text(404, "", "https://x/y"),
            "HTTP status client error (404 Not Found) for url (https://x/y)");
  EXPECT_EQ(status_error_text(503, "Busy", "https://x/y"),
            "HTTP status server error (503 Busy) for url (https://x/y)");
}

class HttpClientTest : public ::testing::Test {
 protected:
  test::FakeServices fakes;
  TestForge forge;
  // Declared last because it is built from the two members above; it is also destroyed before
  // them. Tests that need other limits nest a second scope inside this one and create it before
  // their client.
  test::ForgeServices scope{fakes.services(), forge.overrides()};

  // Full address for the client, while raw_path gives the matching path under which the server
  // registers replies and counts requests. The two must keep the same "/raw/branch/main/" part, or
  // a registered reply would not be found.
  std::string raw(const std::string& name) { return kRepo + "/raw/branch/main/" + name; }
  std::string raw_path(const std::string& name) {
    return TestForge::repo_path() + "/raw/branch/main/" + name;
  }

  static Result<std::string> fetch(HttpClient& client, const std::string& url) {
    // The limit of 1,048,576 bytes lies far above the largest body served here, 10,000 bytes, so a
    // failure through this helper does not come from the size limit.
    return client.get_text(url, 1 << 20);
  }
};

TEST_F(HttpClientTest, SendsTheUserAgentAndReadsTheBody) {
  forge.put_raw("a.md", "hello");
  auto client = forge_client(true);
  ASSERT_TRUE(client);
  EXPECT_EQ(fetch(**client, raw("a.md")), "hello");
  EXPECT_EQ(forge.request_count(raw_path("a.md")), 1);
  auto download = download_client();
  ASSERT_TRUE(download);
  EXPECT_EQ(fetch(**download, raw("a.md")), "hello");
  // Every hop of a redirect carries it too.
  forge.serve(raw_path("moved"), Reply::redirect(raw("a.md")));
  EXPECT_EQ(fetch(**client, raw("moved")), "hello");
  // Four requests in all: one direct fetch by each client, then two for the redirect, "moved" and
  // "a.md".
  EXPECT_EQ(forge.user_agents(), std::vector<std::string>(4, "PEllmarMorvaLauncher/0.1"));
}

TEST_F(HttpClientTest, ForgeClientFollowsRedirectsInsideTheRepositoryAndStopsAtTheFourth) {
  forge.serve(raw_path("r1"), Reply::redirect(raw("r2")));
  forge.serve(raw_path("r2"), Reply::redirect(raw("r3")));
  forge.serve(raw_path("r3"), Reply::redirect(raw("end")));
  forge.put_raw("end", "arrived");
  auto client = forge_client(true);
  ASSERT_TRUE(client);
  // Three redirects are followed here: r1 to r2, r2 to r3 and r3 to end.
  EXPECT_EQ(fetch(**client, raw("r1")), "arrived");

  forge.serve(raw_path("r0"), Reply::redirect(raw("r1")));
  // Starting one step earlier makes r3's redirect the fourth. The error names r3, the address that
  // sent the refused redirect, and not its target.
  EXPECT_EQ(fetch(**client, raw("r0")),
            std::unexpected("error following redirect for url (" + raw("r3") + ")"));
  // Still one, from the successful fetch above: the refused redirect was never requested.
  EXPECT_EQ(forge.request_count(raw_path("end")), 1);
}

TEST_F(HttpClientTest, ForgeClientFollowsARelativeRedirectAndAnotherPort) {
  // A relative target is resolved against the address that sent it, so "end" replaces "rel" in the
  // same directory.
  forge.serve(raw_path("rel"), Reply::redirect("end"));
  forge.serve(raw_path("port"),
              Reply::redirect("https://" + kHost +
                              ":4443/pellmar-morva/pellmar-morva/raw/branch/main/end"));
  forge.put_raw("end", "arrived");
  auto client = forge_client(true);
  ASSERT_TRUE(client);
  EXPECT_EQ(fetch(**client, raw("rel")), "arrived");
  EXPECT_EQ(fetch(**client, raw("port")), "arrived");
}

TEST_F(HttpClientTest, ForgeClientRefusesRedirectsOutOfTheRepository) {
  forge.serve(raw_path("cdn"), Reply::redirect("https://cdn.example.test/file"));
  forge.serve(raw_path("http"),
              Reply::redirect("http://" + kHost + "/pellmar-morva/pellmar-morva/x"));
  forge.serve(raw_path("esc"), Reply::redirect(kRepo + "/%2e%2e/%2e%2e/other/x"));
  auto client = forge_client(true);
  ASSERT_TRUE(client);
  for (const char* name : {"cdn", "http", "esc"}) {
    // The text names the page that was asked for, not the refused target it pointed to.
    EXPECT_EQ(fetch(**client, raw(name)),
              std::unexpected("error following redirect for url (" + raw(name) + ")"))
        << name;
  }
  EXPECT_EQ(forge.requests().size(), 3u);  // nothing beyond the first hops was contacted
}

// Every hop moves to another host, which this client accepts as long as the address stays https.
TEST_F(HttpClientTest, DownloadClientFollowsTenRedirectsAndFailsOnTheEleventh) {
  // Builds a chain in which hop0 to hop10 each redirect to the next number and hop11 holds the
  // body. Starting at hop1 takes ten redirects and arrives; starting at hop0 takes eleven and
  // fails at hop10.
  for (int i = 0; i < 11; ++i) {
    forge.serve("/hop" + std::to_string(i),
                Reply::redirect("https://h" + std::to_string(i + 1) + ".example.test/hop" +
                                std::to_string(i + 1)));
  }
  forge.serve("/hop11", Reply::ok("far"));
  // A step down to plain http is refused at the first redirect, well before the count matters.
  forge.serve("/plain", Reply::redirect("http://h.example.test/x"));
  auto client = download_client();
  ASSERT_TRUE(client);
  EXPECT_EQ(fetch(**client, "https://h1.example.test/hop1"), "far");
  EXPECT_EQ(fetch(**client, "https://h0.example.test/hop0"),
            std::unexpected(
                std::string("error following redirect for url (https://h10.example.test/hop10)")));
  EXPECT_EQ(fetch(**client, "https://h.example.test/plain"),
            std::unexpected(
                std::string("error following redirect for url (https://h.example.test/plain)")));
}

TEST_F(HttpClientTest, StatusAndAddressFailures) {
  forge.serve("/busy", Reply::status_only(503));
  auto client = forge_client(true);
  ASSERT_TRUE(client);
  EXPECT_EQ(
      fetch(**client, raw("missing")),
      std::unexpected("HTTP status client error (404 Not Found) for url (" + raw("missing") + ")"));
  // This address lies outside the repository and is still fetched: the repository rule applies to
  // redirect targets, not to the address the caller starts with.
  EXPECT_EQ(fetch(**client, "https://" + kHost + "/busy"),
            std::unexpected("HTTP status server error (503 Service Unavailable) for url (https://" +
                            kHost + "/busy)"));
  // A readable address with the wrong scheme is named in the error; text that is no address at all
  // gives the bare "builder error" below.
  EXPECT_EQ(fetch(**client, "http://" + kHost + "/x"),
            std::unexpected("builder error for url (http://" + kHost + "/x)"));
  EXPECT_EQ(fetch(**client, "not an address"), std::unexpected(std::string("builder error")));
}

TEST_F(HttpClientTest, BodyFailuresAnswerTheDecodingText) {
  Reply cut = Reply::ok(std::string(10000, 'x'));
  // The connection ends after 100 of 10,000 bytes. The caller must get an error and not the part
  // that arrived.
  cut.cut_after = 100;
  forge.serve("/cut", cut);
  Reply wrong = Reply::ok(std::string(50, 'x'));
  wrong.length = Reply::Length::Declared;
  // The server announces 100 bytes but has 50, so the body ends short of its declared length.
  wrong.declared = 100;
  forge.serve("/wrong", wrong);
  Reply chunked = Reply::ok("chunked body");
  chunked.length = Reply::Length::Chunked;
  forge.serve("/chunked", chunked);
  auto client = download_client();
  ASSERT_TRUE(client);
  EXPECT_EQ(fetch(**client, "https://h.example.test/cut"),
            std::unexpected(std::string(kBodyErrorText)));
  EXPECT_EQ(fetch(**client, "https://h.example.test/wrong"),
            std::unexpected(std::string(kBodyErrorText)));
  EXPECT_EQ(fetch(**client, "https://h.example.test/chunked"), "chunked body");
  // The body has 12 bytes against a limit of 5. A chunked reply announces no total length, so the
  // excess shows up only while reading, and it gives the same error as a damaged body.
  EXPECT_EQ((*client)->get_text("https://h.example.test/chunked", 5),
            std::unexpected(std::string(kBodyErrorText)));
}

TEST_F(HttpClientTest, ADeadlineDuringTheBodyIsABodyFailure) {
  Reply stall = Reply::ok(std::string(1000, 'x'));
  // Ten of 1,000 bytes arrive and then nothing more. Because the head was already received, the
  // timeout counts as a body failure and not as a sending failure.
  stall.stall_after = 10;
  forge.serve("/stall", stall);
  // The deadline leaves the connection and the head far more time than they need even on a
  // loaded machine, so what it ends is the stalled body.
  NetOverrides quick = forge.overrides();
  quick.total_timeout = std::chrono::seconds(3);
  test::ForgeServices inner(fakes.services(), quick);
  auto client = download_client();
  ASSERT_TRUE(client);
  EXPECT_EQ(fetch(**client, "https://h.example.test/stall"),
            std::unexpected(std::string(kBodyErrorText)));
}

TEST_F(HttpClientTest, OneDeadlineCoversEveryHop) {
  // Each hop alone is inside the limit; together they are not. The first hop leaves the limit
  // two seconds to spare, so a loaded machine still gets past it before the limit passes.
  Reply slow_redirect = Reply::redirect(raw("slow-end"));
  slow_redirect.delay = std::chrono::milliseconds(1000);
  forge.serve(raw_path("slow"), slow_redirect);
  Reply slow_end = Reply::ok("late");
  slow_end.delay = std::chrono::milliseconds(2500);
  forge.serve(raw_path("slow-end"), slow_end);
  NetOverrides quick = forge.overrides();
  // The hops need 1,000 and 2,500 ms, 3,500 together, against 3,000 allowed. If the limit started
  // afresh at each hop, the fetch would return "late".
  quick.total_timeout = std::chrono::milliseconds(3000);
  test::ForgeServices inner(fakes.services(), quick);
  auto client = forge_client(true);
  ASSERT_TRUE(client);
  // The limit passes while the second hop has not yet sent its head, so this is a sending failure
  // and it names that hop, not the address first asked for.
  EXPECT_EQ(fetch(**client, raw("slow")), std::unexpected(send_error_text(raw("slow-end"))));
}

TEST_F(HttpClientTest, AStalledHandshakeIsASendingFailure) {
  NetOverrides stalled = forge.stalled_handshake_overrides();
  // The handshake falls under the connection limit; the short value ends the wait long before a
  // whole request would time out.
  stalled.connect_timeout = std::chrono::milliseconds(200);
  test::ForgeServices inner(fakes.services(), stalled);
  auto client = forge_client(true);
  ASSERT_TRUE(client);
  EXPECT_EQ(fetch(**client, raw("a.md")), std::unexpected(send_error_text(raw("a.md"))));
}

TEST_F(HttpClientTest, AnUntrustedServerIsASendingFailure) {
  if (test::running_under_wine()) GTEST_SKIP() << kWineTakesAnyServer;
  NetOverrides untrusted = forge.overrides();
  // Without the test authority the server's certificate cannot be verified. No reply is registered
  // for a.md, so a client that accepted the server would report a 404 instead of the sending
  // failure.
  untrusted.ca_pem.clear();
  test::ForgeServices inner(fakes.services(), untrusted);
  auto client = forge_client(true);
  ASSERT_TRUE(client);
  EXPECT_EQ(fetch(**client, raw("a.md")), std::unexpected(send_error_text(raw("a.md"))));
}

// A local program with a self-signed certificate, as a streaming host serves it.
class LoopbackClientTest : public ::testing::Test {
 protected:
  test::FakeServices fakes;
  test::StreamingHost host;
  test::ForgeServices scope{fakes.services(), host.overrides()};

  // A failed build becomes a null pointer, which callers can check with ASSERT_TRUE.
  static std::unique_ptr<HttpClient> client(bool accept_loopback) {
    ClientSettings settings;
    // With no redirect policy, a 3xx reply is handed to the caller as an ordinary answer.
    settings.redirect = nullptr;
    // Keeps a proxy configured on the machine from standing between the client and the loopback
    // host.
    settings.no_proxy = true;
    settings.accept_loopback_certificate = accept_loopback;
    auto built = HttpClient::build(std::move(settings));
    return built ? std::move(*built) : nullptr;
  }
};

TEST_F(LoopbackClientTest, TakesTheSelfSignedCertificateOfTheLiteralLoopbackAddressOnly) {
  const std::string loopback = "https://127.0.0.1:47990/api/apps";
  EXPECT_EQ(client(true)->get_text(loopback, 1 << 10), R"({"apps":[]})");
  EXPECT_EQ(host.requests().size(), 1u);

  if (test::running_under_wine()) GTEST_SKIP() << kWineTakesAnyServer;
  // Every other address is verified, and so is the loopback address by a client that takes
  // no certificate unverified.
  const std::vector<std::pair<std::string, bool>> refused = {
      {"https://localhost:47990/api/apps", true},
      {"https://" + kHost + "/api/apps", true},
      {loopback, false},
  };
  // The first two addresses are refused although the client accepts loopback certificates:
  // "localhost" is a name and not the literal address. The last one is the right address with the
  // setting turned off.
  for (const auto& [url, accept_loopback] : refused) {
    auto verifying = client(accept_loopback);
    ASSERT_TRUE(verifying);
    EXPECT_EQ(verifying->get_text(url, 1 << 10), std::unexpected(send_error_text(url)))
        << url << (accept_loopback ? "" : " (not accepting)");
  }
  // Unchanged since the accepted fetch, so the refused connections ended before a request was
  // sent.
  EXPECT_EQ(host.requests().size(), 1u);
}

TEST_F(LoopbackClientTest, PostsTheBodyWithItsTypeAndTheGivenHeaders) {
  auto poster = client(true);
  ASSERT_TRUE(poster);
  GetOptions options;
  options.headers = {"Authorization: Basic dTpw"};
  std::string answer;
  auto head = poster->post(
      "https://127.0.0.1:47990/api/apps", PostBody{"application/json", R"({"a":[1, "\u00e9"]})"},
      [&](std::string_view chunk) -> Status {
        // The body may arrive in several pieces, so they are joined; post itself returns just the
        // head, and the empty Status tells it to go on.
        answer.append(chunk);
        return {};
      },
      options);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(answer, R"({"status":true})");
  const auto requests = host.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].authorization, "Basic dTpw");
  EXPECT_EQ(requests[0].content_type, "application/json");
  EXPECT_EQ(requests[0].body, R"({"a":[1, "\u00e9"]})");
}

TEST_F(LoopbackClientTest, ABodyOrTheCallersHeadersAreNeverCarriedAlongARedirect) {
  // Status 307 asks for the same method and body to be sent again, so following it would mean
  // repeating the post.
  test::HostReply moved = test::HostReply::json("", 307);
  moved.location = "https://127.0.0.1:47990/api/apps";
  // The second reply is there for a request that must not come: if the client followed the
  // redirect, it would receive "{}" and succeed.
  host.on_post({moved, test::HostReply::json("{}")});
  ClientSettings settings;
  // The redirect setting keeps its default here, unlike in client(), so the refusal below comes
  // from the body and not from a missing policy.
  settings.accept_loopback_certificate = true;
  auto following = HttpClient::build(std::move(settings));
  ASSERT_TRUE(following);
  const std::string url = "https://127.0.0.1:47990/api/apps";
  auto head = (*following)->post(url, PostBody{"text/plain", "x"}, [](std::string_view) -> Status {
    return {};
  });
  // The target equals the address already contacted, and it is refused all the same: staying on
  // the same host makes no exception.
  EXPECT_EQ(head, std::unexpected(redirect_error_text(url)));
  EXPECT_EQ(host.requests().size(), 1u);
  // Nor are headers of the caller's own.
  host.on_get({moved, test::HostReply::json("{}")});
  GetOptions with_header;
  with_header.headers = {"Authorization: Basic dTpw"};
  head = (*following)
             ->get(
                 url, [](std::string_view) -> Status { return {}; }, with_header);
  EXPECT_EQ(head, std::unexpected(redirect_error_text(url)));
  // One post and one get, each stopped at its first reply.
  EXPECT_EQ(host.requests().size(), 2u);
  // Without a redirect policy the redirect is the answer.
  host.on_post({moved});
  head = client(true)->post(url, PostBody{"text/plain", "x"},
                            [](std::string_view) -> Status { return {}; });
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 307);
}

}  // namespace
}  // namespace pm
