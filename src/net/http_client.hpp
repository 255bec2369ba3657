#pragma once
// The HTTPS client the product's downloads are built on: libcurl underneath, automatic
// redirects off (every hop goes through our own decision), HTTPS only, one deadline over the
// whole request, and failures reported as one line of text.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/redirect.hpp"
#include "util/result.hpp"

namespace pm {

struct ClientSettings {
  std::string user_agent;
  std::optional<std::chrono::milliseconds> connect_timeout;  // TCP connection and TLS handshake
  std::chrono::milliseconds total_timeout{600'000};          // from connecting to the body's end
  bool https_only = true;
  // Without a policy no redirect is followed: a 3xx answer is the final answer.
  std::function<RedirectDecision(const RedirectAttempt&)> redirect = default_redirect_policy;
  // Connect directly, whatever proxy the system or the environment names.
  bool no_proxy = false;
  // A program on this PC serving its own self-signed certificate: the certificate of the
  // literal address 127.0.0.1 is taken unverified. Every other host is verified as always.
  bool accept_loopback_certificate = false;
};

struct ResponseHead {
  long status = 0;
  std::string reason;
  std::string url;  // the address that answered (after redirects)
  std::optional<std::uint64_t> content_length;
};

// Receives the body as it arrives. An error stops the transfer and becomes the request's
// answer unchanged.
using BodySink = std::function<Status(std::string_view chunk)>;
// Sees the head of the final answer before any body byte; an error stops the transfer.
using HeadCheck = std::function<Status(const ResponseHead& head)>;

struct GetOptions {
  bool check_status = true;  // 400..599 answer the status failure text
  HeadCheck on_head;
  // A deadline of this request's own in place of the client's, body included.
  std::optional<std::chrono::milliseconds> timeout;
  // More request header lines ("Name: value"). They may carry credentials, so nothing of
  // them is ever written into a failure text, and a request with any of them follows no
  // redirect (it answers the redirect failure text).
  std::vector<std::string> headers;
};

struct PostBody {
  std::string content_type;
  std::string bytes;
};

class HttpClient {
 public:
  static Result<std::unique_ptr<HttpClient>> build(ClientSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends one GET, follows the redirects the decision allows and streams the final body to
  // the sink. One request at a time per client.
  Result<ResponseHead> get(const std::string& url, const BodySink& sink,
                           const GetOptions& options = {});

  // Sends one POST with the body. A redirect is never followed with the body: it answers
  // the redirect failure text (or is the final answer when the client follows none).
  Result<ResponseHead> post(const std::string& url, const PostBody& body, const BodySink& sink,
                            const GetOptions& options = {});

  // A GET whose whole body is kept, at most `limit` bytes; a longer body answers the body
  // failure text.
  Result<std::string> get_text(const std::string& url, std::uint64_t limit);

  const ClientSettings& settings() const { return settings_; }

 private:
  explicit HttpClient(ClientSettings settings);
  Result<ResponseHead> send(const std::string& url, const PostBody* body, const BodySink& sink,
                            const GetOptions& options);
  struct Impl;
  ClientSettings settings_;
  std::unique_ptr<Impl> impl_;
};

// One-line failure texts.
std::string builder_error_text();
std::string send_error_text(std::string_view url);
std::string redirect_error_text(std::string_view url);
std::string status_error_text(long status, std::string_view reason, std::string_view url);
inline constexpr std::string_view kBodyErrorText = "error decoding response body";

// The standard reason phrase of a status ("Not Found" for 404); empty when unknown.
std::string_view standard_reason(long status);

}  // namespace pm
