// The headless host over the product's dispatcher, with a stand-in of the streaming host in the
// same process for the browser tests of the streaming view. The stand-in takes the user
// "sunny" with the password "s3cret: pw" and keeps its application list ("Desktop" first) in
// memory: a POST with index -1 adds the entry, another index replaces that entry. This PC
// has the virtual gamepad driver registered. Every request the stand-in receives is written
// to standard error as one JSON line {method, path, authorized, body}.
// Usage: pm_stream_host [PORT]
#include <iostream>
#include <mutex>
#include <string>

#include "commands/dispatcher.hpp"
#include "platform/services.hpp"
#include "support/streaming_host.hpp"
#include "support/test_forge.hpp"
#include "support/test_host_main.hpp"
#include "util/base64.hpp"

namespace {

using pm::Json;
using pm::test::HostReply;
using pm::test::HostRequest;

class GamepadRegistry : public pm::Registry {
 public:
  std::optional<pm::RegistryValue> read(pm::RegistryHive hive, std::string_view key,
                                        std::string_view value_name) const override {
    if (hive == pm::RegistryHive::LocalMachine &&
        key == "SYSTEM\\CurrentControlSet\\Services\\ViGEmBus" && value_name == "Start") {
      return pm::RegistryValue{4, std::string("\x03\0\0\0", 4)};
    }
    return std::nullopt;
  }
  std::vector<std::string> subkey_names(pm::RegistryHive, std::string_view) const override {
    return {};
  }
};

class AppList {
 public:
  HostReply answer(const HostRequest& request) {
    std::lock_guard lock(mutex_);
    const bool authorized =
        request.authorization == "Basic " + pm::base64_encode("sunny:s3cret: pw");
    std::cerr << Json({{"method", request.method},
                       {"path", request.path},
                       {"authorized", authorized},
                       {"body", request.body}})
                     .dump()
              << std::endl;
    if (!authorized) return HostReply::json(R"({"status":false})", 401);
    if (request.method == "GET") return HostReply::json(Json({{"apps", apps_}}).dump());
    Json entry = Json::parse(request.body, nullptr, false);
    if (!entry.is_object() || !entry["index"].is_number_integer()) {
      return HostReply::json(R"({"status":false})", 400);
    }
    const auto index = entry["index"].get<long long>();
    if (index >= static_cast<long long>(apps_.size())) return HostReply::json("{}", 400);
    if (index < 0) {
      apps_.push_back(entry);
    } else {
      apps_[static_cast<std::size_t>(index)] = entry;
    }
    return HostReply::json(R"({"status":true})");
  }

 private:
  std::mutex mutex_;
  Json apps_ = Json::array({{{"name", "Desktop"}}});
};

}  // namespace

int main(int argc, char** argv) {
  pm::test::StreamingHost host;
  AppList list;
  host.answer_with([&](const HostRequest& request) { return list.answer(request); });
  GamepadRegistry registry;
  pm::Services services = pm::services();
  services.registry = &registry;
  pm::test::ForgeServices net(services, host.overrides());
  return pm::test::run_test_host(argc, argv, "pm_stream_host", [](pm::CommandCall call) {
    return pm::dispatch_command(std::move(call));
  });
}
