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

#include "net/redirect.hpp"
#include "util/result.hpp"

namespace pm {

struct ClientSettings {
  std::string user_agent;
  std::optional<std::chrono::milliseconds> connect_timeout;  // TCP connection and TLS handshake
  std::chrono::milliseconds total_timeout{600'000};          // from connecting to the body's end
  bool https_only = true;
  std::function<RedirectDecision(const RedirectAttempt&)> redirect = default_redirect_policy;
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

  // A GET whose whole body is kept, at most `limit` bytes; a longer body answers the body
  // failure text.
  Result<std::string> get_text(const std::string& url, std::uint64_t limit);

  const ClientSettings& settings() const { return settings_; }

 private:
  explicit HttpClient(ClientSettings settings);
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
