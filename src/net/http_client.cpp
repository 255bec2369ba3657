/*
 * Runs GET and POST requests on one reused libcurl handle, one hop at a time. Both go through
 * send, which checks the address, then loops: it resets and configures the handle, performs the
 * transfer, and either returns the head or moves on to a redirect target the policy accepted.
 * During a transfer on_header builds and judges the head and on_body feeds the sink; they share a
 * HopState with send and stop the transfer by returning 0. One deadline spans the hops.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "net/overrides.hpp"
#include "platform/services.hpp"
#include "util/ascii.hpp"

namespace pm {
namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns a libcurl URL handle for one scope. get copies the part out and frees libcurl's string, so
// results outlive the handle; a part the address lacks gives nullopt.
struct UrlHandle {
  CURLU* handle = curl_url();
  ~UrlHandle() { curl_url_cleanup(handle); }
  std::optional<std::string> get(CURLUPart part) const {
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
  }
};

// Strips blanks on both sides but line endings only at the back, where libcurl leaves the CR LF of
// a header line. The result is a view into the same buffer.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// 300 and 304 are left out, so they reach the caller as final answers even when a Location comes
// with them.
bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Everything one hop of a request learns while libcurl runs it.
struct HopState {
  // options and sink are borrowed from the running send call. A fresh HopState per hop keeps one
  // answer's head or Location from leaking into the next.
  const GetOptions* options = nullptr;
  const BodySink* sink = nullptr;
  std::string url;
  ResponseHead head;
  std::optional<std::string> location;
  bool follow_redirects = true;
  bool head_done = false;
  bool redirect = false;
  std::optional<std::string> own_error;  // a failure decided by us; stops the transfer
};

// Called once per header line. Returning anything but the full length makes libcurl abort the
// transfer, which is how a redirect, a bad status or a refused head ends the hop before its body
// is read.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<HopState*>(user);
  std::size_t length = size * count;
  std::string_view line(data, length);
  // libcurl also hands over the trailer fields of a chunked body and their closing blank
  // line; the head has been judged by then and must not be judged (or its sink reset) again.
  if (hop->head_done) return length;
  if (line.starts_with("HTTP/")) {
    // A new response (an interim 1xx answer may come first).
    hop->head = ResponseHead{};
    hop->location.reset();
    hop->head.url = hop->url;
    // For "HTTP/1.1 404 Not Found" the rest is "404 Not Found": three characters of status, then
    // the phrase from index 4. HTTP/2 sends no phrase, so the reason stays empty and
    // status_error_text falls back on standard_reason.
    std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view rest = line.substr(space + 1);
      hop->head.status = std::strtol(std::string(rest.substr(0, 3)).c_str(), nullptr, 10);
      hop->head.reason = rest.size() > 4 ? std::string(trim(rest.substr(4))) : "";
    }
    return length;
  }
  // The blank line closes the head. After an interim 1xx one the head stays open, since the final
  // answer's status line is still to come and will reset it.
  if (trim(line).empty()) {
    if (hop->head.status >= 100 && hop->head.status < 200) return length;
    hop->head_done = true;
    // The redirect test comes before on_head, so the caller's check sees no hop that may be
    // followed. A redirect status without a Location is treated as a final answer.
    if (hop->follow_redirects && is_redirect_status(hop->head.status) && hop->location) {
      hop->redirect = true;
      return 0;  // the redirect's own body is of no use
    }
    if (hop->options->check_status && hop->head.status >= 400 && hop->head.status <= 599) {
      hop->own_error = status_error_text(hop->head.status, hop->head.reason, hop->url);
      return 0;
    }
    if (hop->options->on_head) {
      if (Status ok = hop->options->on_head(hop->head); !ok) {
        hop->own_error = ok.error();
        return 0;
      }
    }
    return length;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string name = to_ascii_lower(std::string(trim(line.substr(0, colon))));
  std::string_view value = trim(line.substr(colon + 1));
  if (name == "location") {
    hop->location = std::string(value);
  } else if (name == "content-length") {
    std::uint64_t number = 0;
    bool digits = !value.empty();
    for (char c : value) {
      if (c < '0' || c > '9') digits = false;
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits) hop->head.content_length = number;
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<HopState*>(user);
  std::size_t length = size * count;
  if (hop->redirect) return 0;
  if (Status ok = (*hop->sink)(std::string_view(data, length)); !ok) {
    hop->own_error = ok.error();
    return 0;
  }
  return length;
}

// Only the literal loopback address, as the address names it: a host name that resolves there
// does not count.
bool is_loopback_literal(const std::string& url) {
  UrlHandle parsed;
  if (curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return false;
  }
  return parsed.get(CURLUPART_HOST) == "127.0.0.1";
}

struct SlistGuard {
  curl_slist* list = nullptr;
  ~SlistGuard() { curl_slist_free_all(list); }
};

std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  UrlHandle url;
  if (curl_url_set(url.handle, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(url.handle, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  return url.get(CURLUPART_URL);
}

}  // namespace

// mutex guards easy, which libcurl allows only one thread to use at a time. The handle lives as
// long as the client, so later requests can reuse its open connections.
struct HttpClient::Impl {
  std::mutex mutex;
  CURL* easy = nullptr;
  ~Impl() {
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

HttpClient::HttpClient(ClientSettings settings)
    : settings_(std::move(settings)), impl_(std::make_unique<Impl>()) {}

HttpClient::~HttpClient() = default;

Result<std::unique_ptr<HttpClient>> HttpClient::build(ClientSettings settings) {
  init_curl_once();
  std::unique_ptr<HttpClient> client(new HttpClient(std::move(settings)));
  client->impl_->easy = curl_easy_init();
  if (client->impl_->easy == nullptr) return fail(builder_error_text());
  return client;
}

Result<ResponseHead> HttpClient::get(const std::string& url, const BodySink& sink,
                                     const GetOptions& options) {
  return send(url, nullptr, sink, options);
}

Result<ResponseHead> HttpClient::post(const std::string& url, const PostBody& body,
                                      const BodySink& sink, const GetOptions& options) {
  return send(url, &body, sink, options);
}

Result<ResponseHead> HttpClient::send(const std::string& url, const PostBody* body,
                                      const BodySink& sink, const GetOptions& options) {
  // Held until the last hop ends, callbacks included: a sink or head check must not call this same
  // client, since its own thread already holds the lock.
  std::lock_guard lock(impl_->mutex);
  {
    UrlHandle parsed;
    if (curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK ||
        !parsed.get(CURLUPART_HOST)) {
      return fail(builder_error_text());
    }
    std::string scheme = to_ascii_lower(parsed.get(CURLUPART_SCHEME).value_or(""));
    bool allowed = scheme == "https" || (!settings_.https_only && scheme == "http");
    if (!allowed) return fail(builder_error_text() + " for url (" + url + ")");
  }

  const NetOverrides* net = services().net;
  auto total = options.timeout.value_or(settings_.total_timeout);
  if (net && net->total_timeout) total = *net->total_timeout;
  auto connect = settings_.connect_timeout;
  if (net && net->connect_timeout) connect = *net->connect_timeout;
  // Fixed once, before the first hop, so redirects cannot extend it: of 600 s, a first hop of 5 s
  // leaves 595 s.
  const auto deadline = std::chrono::steady_clock::now() + total;

  curl_slist* connect_to = nullptr;
  if (net) {
    for (const auto& entry : net->connect_to)
      connect_to = curl_slist_append(connect_to, entry.c_str());
  }
  // libcurl does not copy these lists, so the guards must stay alive until the last perform has
  // returned.
  SlistGuard guard{connect_to};
  SlistGuard headers;
  for (const auto& line : options.headers)
    headers.list = curl_slist_append(headers.list, line.c_str());
  if (body) {
    headers.list = curl_slist_append(headers.list, ("Content-Type: " + body->content_type).c_str());
    // The whole body goes at once; no server has to know the 100-continue exchange.
    headers.list = curl_slist_append(headers.list, "Expect:");
  }

  CURL* easy = impl_->easy;
  std::vector<std::string> visited;
  std::string current = url;
  for (;;) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Must precede CURLOPT_TIMEOUT_MS, where 0 would mean no limit at all.
    if (remaining.count() <= 0) return fail(send_error_text(current));

    HopState hop;
    hop.options = &options;
    hop.sink = &sink;
    hop.url = current;
    hop.follow_redirects = static_cast<bool>(settings_.redirect);

    // Clears the previous hop's options, among them the pointer to its HopState and any relaxed
    // certificate check, but keeps open connections.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, current.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, settings_.https_only ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    // Without a set-up limit of its own a client is bounded by the deadline alone; libcurl
    // would otherwise apply its built-in 300 s to connecting.
    auto connect_limit = connect ? std::min(*connect, remaining) : remaining;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
    // A proxy's answer to CONNECT is not the server's head.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
    if (headers.list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    if (body) {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      // The explicit size lets the body contain zero bytes. libcurl reads body->bytes in place, so
      // the string must stay unchanged while the transfer runs.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(body->bytes.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->bytes.data());
    }
    // An empty proxy turns off every proxy, the environment's too.
    if (settings_.no_proxy) curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Tested against the current hop, not the first address, so a redirect away from loopback is
    // verified again.
    if (settings_.accept_loopback_certificate && is_loopback_literal(current)) {
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (net) {
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
      if (connect_to) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to);
      if (!net->ca_pem.empty()) {
        curl_blob blob{const_cast<char*>(net->ca_pem.data()), net->ca_pem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        // An authority handed over in memory is a private one that publishes no revocation
        // lists; Schannel, which alone checks revocation, would find every chain of it
        // unchecked and refuse it. The chain and the name are still verified.
        curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
      }
    }

    CURLcode code = curl_easy_perform(easy);
    // Our own reasons come first: a deliberate stop also makes perform return an error, so testing
    // code earlier would turn a sink's message or a redirect into a sending failure.
    if (hop.own_error) return fail(*hop.own_error);
    if (hop.redirect) {
      // A body or headers of the caller's own (credentials, say) go to the address they were
      // meant for and nowhere else.
      if (body || !options.headers.empty()) return fail(redirect_error_text(current));
      // The policy expects the current address in the list already: at the first redirect visited
      // holds 1 entry, so default_redirect_policy, refusing above 10, lets ten through and stops
      // the eleventh.
      visited.push_back(current);
      auto target = resolve_location(current, *hop.location);
      if (!target) return fail(redirect_error_text(current));
      UrlHandle parsed;
      curl_url_set(parsed.handle, CURLUPART_URL, target->c_str(), CURLU_NON_SUPPORT_SCHEME);
      std::string scheme = to_ascii_lower(parsed.get(CURLUPART_SCHEME).value_or(""));
      // Checked before the policy, so no policy can take an HTTPS-only client to http.
      if (scheme != "https" && (settings_.https_only || scheme != "http")) {
        return fail(redirect_error_text(current));
      }
      RedirectDecision decision = settings_.redirect({*target, visited});
      if (!decision.follow) return fail(redirect_error_text(current));
      current = *target;
      continue;
    }
    // head_done tells the two phases apart: a timeout before the head ended names the address, one
    // during the body gives the fixed body text.
    if (code != CURLE_OK) {
      if (hop.head_done) return fail(std::string(kBodyErrorText));
      return fail(send_error_text(current));
    }
    if (!hop.head_done) return fail(send_error_text(current));
    return hop.head;
  }
}

Result<std::string> HttpClient::get_text(const std::string& url, std::uint64_t limit) {
  std::string body;
  auto head = get(url, [&](std::string_view chunk) -> Status {
    // body.size() stays at or below limit, so the subtraction cannot wrap. With limit 10 and 7
    // bytes held, a chunk of 3 fits and one of 4 ends the transfer. Checking before the append
    // keeps the kept text within the limit.
    if (chunk.size() > limit - body.size()) return fail(std::string(kBodyErrorText));
    body.append(chunk);
    return {};
  });
  if (!head) return fail(head.error());
  return body;
}

std::string builder_error_text() { return "builder error"; }

std::string send_error_text(std::string_view url) {
  return "error sending request for url (" + std::string(url) + ")";
}

std::string redirect_error_text(std::string_view url) {
  return "error following redirect for url (" + std::string(url) + ")";
}

// A 404 without a phrase reads "HTTP status client error (404 Not Found) for url (...)"; 599 has
// no standard phrase either and shows the bare number.
std::string status_error_text(long status, std::string_view reason, std::string_view url) {
  std::string kind = status < 500 ? "HTTP status client error" : "HTTP status server error";
  std::string phrase = reason.empty() ? std::string(standard_reason(status)) : std::string(reason);
  std::string text = kind + " (" + std::to_string(status);
  if (!phrase.empty()) text += " " + phrase;
  return text + ") for url (" + std::string(url) + ")";
}

// The views point at literals, so they stay valid for the whole run.
std::string_view standard_reason(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

}  // namespace pm
