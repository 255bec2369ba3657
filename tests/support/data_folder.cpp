/*
 * Gives a test a private folder tree and a blocking way to run commands. The fixture points the
 * faked environment into its temporary folder, and the file helpers create folders below it as
 * they are needed. A command goes out through the dispatcher with a responder that stores the
 * answer under a mutex, and the calling thread sleeps until that answer or the time limit comes.
 */
#include "support/data_folder.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>

#include "commands/dispatcher.hpp"
#include "state/gpu.hpp"

namespace pm::test {

namespace fs = std::filesystem;

namespace {
class WaitingResponder : public Responder {
 public:
  void resolve(std::string json_text) override { settle(Json::parse(json_text)); }
  void reject(std::string error_text) override { settle(fail(std::move(error_text))); }

  std::optional<Result<Json>> wait() {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so an answer that was settled before the wait
    // began is not missed.
    done_.wait_for(lock, std::chrono::seconds(30), [&] { return answer_.has_value(); });
    return answer_;
  }

 private:
  void settle(Result<Json> answer) {
    std::lock_guard lock(mutex_);
    // The first answer wins; a later resolve or reject leaves it unchanged.
    if (!answer_) answer_ = std::move(answer);
    done_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<Result<Json>> answer_;
};
}  // namespace

Result<Json> call_command(std::string name, Json args) {
  return call_command_with(std::move(name), std::move(args));
}

Result<Json> call_command_with(std::string name, std::variant<Json, RawPayload> args) {
  // Ownership is shared with the call, so after a timeout here a late answer still finds a live
  // responder.
  auto responder = std::make_shared<WaitingResponder>();
  // The name is copied, not moved, because the refusal below still needs it.
  CommandCall call{name, std::move(args), responder, nullptr};
  if (!dispatch_command(std::move(call))) return fail(command_not_found_text(name));
  auto answer = responder->wait();
  if (!answer) return fail("no answer in time");
  return *answer;
}

DataFolder::DataFolder() {
  // The adapter list is built once per process; every fixture starts from its own fakes.
  reset_gpu_list_for_tests();
  fs::create_directories(local_app_data());
  fs::create_directories(user_profile() / "Documents");
  fakes.env.vars["LOCALAPPDATA"] = local_app_data().string();
  fakes.env.vars["USERPROFILE"] = user_profile().string();
  fakes.env.folders[KnownFolder::LocalAppData] = local_app_data();
  fakes.env.folders[KnownFolder::UserProfile] = user_profile();
  fakes.env.folders[KnownFolder::Documents] = user_profile() / "Documents";
}

// Drops the variable and the known folder together, since either one alone would still name the
// place; the folder on disk stays.
void DataFolder::forget_local_app_data() {
  fakes.env.vars.erase("LOCALAPPDATA");
  fakes.env.folders.erase(KnownFolder::LocalAppData);
}

fs::path DataFolder::install_version(std::string_view tag, std::string_view play_script,
                                     std::optional<std::string_view> env_script) const {
  const fs::path folder = launcher_dir() / "versions" / std::string(tag);
  write_file(folder / "pellmar-amd.exe", "MZ");
  write_file(folder / "scripts" / "PLAY_AMD.ps1", play_script);
  if (env_script) write_file(folder / "scripts" / "ENV_AMD.ps1", *env_script);
  return folder;
}

void DataFolder::write_file(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// An empty file gives an empty string, so it can be told from one that cannot be opened.
std::optional<std::string> DataFolder::read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace pm::test
