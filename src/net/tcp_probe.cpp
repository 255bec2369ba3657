/*
 * Opens and closes one TCP connection with a throwaway libcurl handle and reports only whether it
 * came up. Refusal, timeout and a failed set-up all give false, so a false does not prove the port
 * is closed.
 */
#include "net/tcp_probe.hpp"

#include <curl/curl.h>

#include <mutex>

#include "net/overrides.hpp"
#include "platform/services.hpp"

namespace pm {

bool tcp_connects(const std::string& ipv4, std::uint16_t port, std::chrono::milliseconds limit) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return false;
  curl_slist* connect_to = nullptr;
  const NetOverrides* net = services().net;
  if (net) {
    for (const auto& entry : net->connect_to)
      connect_to = curl_slist_append(connect_to, entry.c_str());
  }
  // With CONNECT_ONLY an http address makes libcurl open the TCP connection and stop there:
  // no TLS, no request.
  const std::string url = "http://" + ipv4 + ":" + std::to_string(port) + "/";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // limit must be above zero: libcurl reads 0 as its own default limit.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
  if (connect_to) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to);
  const bool connected = curl_easy_perform(easy) == CURLE_OK;
  // The handle goes first, since it still points at the list.
  curl_easy_cleanup(easy);
  curl_slist_free_all(connect_to);
  return connected;
}

}  // namespace pm
