/*
 * Reports whether phone streaming through Sunshine is set up and writes the game into Sunshine's
 * application list. Reading the state gathers separate local facts and cannot fail, while adding
 * the game is a strict sequence that stops at the first error. That sequence checks the path and
 * the login before touching the network, then checks who listens on the port, and only then sends
 * the credentials. It fetches the list to find the game's position and posts an entry carrying
 * that position, so the GET must come before the POST.
 */
#include "launch/mobile.hpp"

#include <chrono>
#include <memory>
#include <system_error>

#include "net/clients.hpp"
#include "net/http_client.hpp"
#include "net/tcp_probe.hpp"
#include "platform/services.hpp"
#include "util/base64.hpp"
#include "util/path_text.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

// Counted in bytes, not characters, and the limit itself is allowed: 128 two-byte letters pass,
// 129 do not.
constexpr std::size_t kLoginBytes = 256;
// The host's application list is a few kilobytes; this leaves room for long lists.
constexpr std::uint64_t kAppsAnswerBytes = 4 << 20;
constexpr std::string_view kViGEmKey = "SYSTEM\\CurrentControlSet\\Services\\ViGEmBus";

constexpr std::string_view kNotSunshine =
    "Sunshine: the program on port 47990 is not the installed Sunshine";

bool sunshine_listens() { return tcp_connects(std::string(kSunshineAddress), kSunshinePort); }

// Tests only that the Start value exists as a four-byte REG_DWORD (type 4). Its number is not
// read, so a registered but disabled service counts too.
bool vigem_registered() {
  const auto value = services().registry->read(RegistryHive::LocalMachine, kViGEmKey, "Start");
  return value && value->type == 4 && value->bytes.size() == 4;
}

// The credentials are passed on before anything else is known of the listener, so the
// listener must be the installed host wherever the system can tell.
Status check_listener() {
  const ListenerOwners* owners = services().listeners;
  // Where the platform offers no way to ask for the owner, the check passes and the add goes on.
  if (owners == nullptr) return {};
  const ListenerOwner owner =
      owners->loopback_listener(kSunshinePort, sunshine_program().value_or(fs::path()));
  // Only a definite Other stops the add; any other answer lets it continue.
  if (owner == ListenerOwner::Other) return fail(std::string(kNotSunshine));
  return {};
}

// Only the loopback address, no proxy, no redirect; the host's self-signed certificate is
// taken as it is, which the literal loopback address alone allows.
Result<std::unique_ptr<HttpClient>> sunshine_client() {
  ClientSettings settings;
  settings.user_agent = std::string(kUserAgent);
  settings.total_timeout = std::chrono::seconds(10);
  settings.redirect = nullptr;
  settings.no_proxy = true;
  settings.accept_loopback_certificate = true;
  return HttpClient::build(std::move(settings));
}

// Runs on the response head of both requests. A refused login gets its own key so the page can ask
// again; everything else outside 200 to 299 is an error, redirects included: 302 gives "Sunshine:
// HTTP 302".
Status judge_status(const ResponseHead& head) {
  if (head.status == 401 || head.status == 403) return fail(std::string(kBadLogin));
  if (head.status < 200 || head.status > 299) {
    return fail("Sunshine: HTTP " + std::to_string(head.status));
  }
  return {};
}

GetOptions sunshine_request(const std::string& authorization) {
  GetOptions options;
  options.check_status = false;
  options.on_head = judge_status;
  options.headers = {authorization};
  return options;
}

// The member of that name; with a repeated name the last one, as a JSON object reads.
const JsonNode* member(const JsonNode& object, std::string_view name) {
  const JsonNode* found = nullptr;
  for (std::size_t i = 0; i < object.keys.size() && i < object.items.size(); ++i) {
    if (object.keys[i] == name) found = &object.items[i];
  }
  return found;
}

}  // namespace

// The quotes keep a path with spaces in one piece: C:\My Games\pm.exe becomes "C:\My Games\pm.exe"
// --play.
std::string start_command(const fs::path& executable) {
  return "\"" + utf8_of(executable) + "\" --play";
}

Result<std::string> checked_start_command(const fs::path& executable) {
  if (utf8_of(executable).find('"') != std::string::npos) {
    return fail(
        "the launcher's path holds a double quote (\"), which a start command cannot "
        "carry: move the launcher to a folder without one");
  }
  return start_command(executable);
}

std::optional<fs::path> sunshine_program() {
  const auto folder = services().env->var("ProgramFiles");
  if (!folder) return std::nullopt;
  const fs::path root = path_from_utf8(*folder);
  // A relative value would be resolved against the current folder and could name an unrelated
  // program.
  if (!root.is_absolute()) return std::nullopt;
  return root / "Sunshine" / "sunshine.exe";
}

// The facts are independent: running can be true while installed is false, for example when the
// host was put in another folder.
MobileState read_mobile_state(const fs::path& executable) {
  MobileState state;
  if (const auto program = sunshine_program()) {
    std::error_code ec;
    // A status that cannot be read has another type than regular, so errors count as not
    // installed.
    state.installed = fs::status(*program, ec).type() == fs::file_type::regular;
  }
  state.running = sunshine_listens();
  state.vigem = vigem_registered();
  state.command = start_command(executable);
  return state;
}

Json mobile_state_json(const MobileState& state) {
  Json out = Json::object();
  out["installed"] = state.installed;
  out["running"] = state.running;
  out["vigem"] = state.vigem;
  out["command"] = state.command;
  return out;
}

Status check_sunshine_login(std::string_view user, std::string_view pass) {
  for (std::string_view text : {user, pass}) {
    if (text.empty() || text.size() > kLoginBytes || has_control_char(text)) {
      return fail(std::string(kNoLogin));
    }
  }
  // Basic authentication splits at the first colon, so user "a:b" with password "c" would arrive
  // as user "a" and password "b:c". A colon in the password does no harm.
  if (user.find(':') != std::string_view::npos) return fail(std::string(kNoLogin));
  return {};
}

std::int64_t sunshine_app_index(const JsonNode& answer) {
  if (answer.kind != JsonNode::Kind::Object) return -1;
  const JsonNode* apps = member(answer, "apps");
  if (apps == nullptr || apps->kind != JsonNode::Kind::Array) return -1;
  for (std::size_t i = 0; i < apps->items.size(); ++i) {
    const JsonNode& app = apps->items[i];
    // Skipped entries still count towards the position, because the host is sent an index into its
    // whole list: with the game third after an unnamed entry, the answer is 2.
    if (app.kind != JsonNode::Kind::Object) continue;
    const JsonNode* name = member(app, "name");
    if (name && name->kind == JsonNode::Kind::String && name->text == kSunshineAppTitle) {
      return static_cast<std::int64_t>(i);
    }
  }
  return -1;
}

Result<std::string> sunshine_app_text(const std::string& command, std::int64_t index) {
  Json app = Json::object();
  app["name"] = kSunshineAppTitle;
  app["output"] = "";
  app["cmd"] = command;
  // With -1 the host appends a new entry; with 0 or more it replaces the one at that position.
  app["index"] = index;
  app["exclude-global-prep-cmd"] = false;
  app["elevated"] = false;
  app["auto-detach"] = true;
  app["wait-all"] = true;
  app["exit-timeout"] = 5;
  app["prep-cmd"] = Json::array();
  app["detached"] = Json::array();
  app["image-path"] = "";
  return to_compact_json(app);
}

Status add_to_sunshine(const fs::path& executable, std::string_view user, std::string_view pass) {
  const auto command = checked_start_command(executable);
  if (!command) return fail(command.error());
  // The entry is made once before anything is sent, so that a path JSON cannot carry fails
  // before the credentials travel.
  if (auto entry = sunshine_app_text(*command, -1); !entry) return fail(entry.error());
  if (auto login = check_sunshine_login(user, pass); !login) return login;
  // Probed before the client is built, so that a host that is not started gives kNotRunning and
  // not a connection error.
  if (!sunshine_listens()) return fail(std::string(kNotRunning));
  if (auto listener = check_listener(); !listener) return listener;

  auto client = sunshine_client();
  if (!client) return fail(client.error());
  std::string credentials;
  credentials.append(user).append(":").append(pass);
  const GetOptions options = sunshine_request("Authorization: Basic " + base64_encode(credentials));
  const std::string url(kSunshineAppsUrl);

  std::string answer;
  auto listed = (*client)->get(
      url,
      [&](std::string_view chunk) -> Status {
        // The answer never grows past the limit, so this subtraction cannot wrap below zero, and
        // an oversized chunk is refused before it is appended.
        if (chunk.size() > kAppsAnswerBytes - answer.size()) {
          return fail(std::string(kBodyErrorText));
        }
        answer.append(chunk);
        return {};
      },
      options);
  if (!listed) return fail(listed.error());
  auto document = read_json_document(answer);
  if (!document) return fail(std::string(kBodyErrorText));

  // Made again with the position just read; the first entry served only as a test. Adding the game
  // twice therefore replaces its entry and leaves no second one.
  auto entry = sunshine_app_text(*command, sunshine_app_index(*document));
  if (!entry) return fail(entry.error());
  // The body of the reply is dropped: the same options judge the status from the head, and that
  // alone decides success.
  auto posted = (*client)->post(
      url, PostBody{"application/json", std::move(*entry)},
      [](std::string_view) -> Status { return {}; }, options);
  if (!posted) return fail(posted.error());
  return {};
}

}  // namespace pm
