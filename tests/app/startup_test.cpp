#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/folder_lock.hpp"
#include "support/data_folder.hpp"
#include "support/eventually.hpp"
#include "support/game_image_lock.hpp"
#include "support/menu_store.hpp"
#include "support/served_launcher.hpp"
#include "support/temp_dir.hpp"

namespace pm {
namespace {

// A loopback port held by a listener of the test, so that the launcher cannot bind it.
class TakenPort {
 public:
  TakenPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::listen(fd_, 1) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~TakenPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A shell that cannot run ends the process with 101 and names the shell's reason.
TEST(Startup, ShellThatCannotRunEndsWith101AndItsReason) {
  test::TempDir home;
  TakenPort taken;
  ASSERT_NE(taken.port(), 0);
  const std::string command = "LOCALAPPDATA='" + home.path().string() + "' HOME='" +
                              home.path().string() + "' " PM_LAUNCHER_BIN " --serve " +
                              std::to_string(taken.port()) + " 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, out)) text += buffer;
  const int status = pclose(out);
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 101) << text;
  EXPECT_EQ(text, "error while running the launcher: could not listen on 127.0.0.1:" +
                      std::to_string(taken.port()) + "\n");
}

// The windowless start puts the chosen menu add-on into the version before it starts anything.
TEST(Startup, TheWindowlessStartPutsNoMenuIntoAVersionThatIsNotReady) {
  const test::GameImageLock no_other_game;
  test::TempDir home;
  const std::filesystem::path data = home.path() / "PEllmarMorva";
  const std::filesystem::path version = data / "launcher" / "versions" / "v2.4.0";
  test::DataFolder::write_file(version / "pellmar-amd.exe", "MZ");
  test::put_store_files(data / "mods", "morva");
  test::write_menus_json(data / "mods", "morva", {{"morva", "v1.0.0"}});
  const std::string command = "LOCALAPPDATA='" + home.path().string() + "' HOME='" +
                              home.path().string() + "' " PM_LAUNCHER_BIN " --play v2.4.0 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The readiness check comes before the menu step: a version without its start script gets
  // no add-on files.
  EXPECT_FALSE(std::filesystem::exists(version / "mods" / "MorvaMenu.asi"));
  EXPECT_FALSE(std::filesystem::exists(version / "mods" / ".pellmar-launcher-morva-menu.txt"));
  EXPECT_EQ(test::DataFolder::read_file(data / "launcher" / "mobile-play.log"),
            "--play: this version is not installed\n");
}

// The game a shortcut starts finds its saves: a restore cut short with the saves folder aside
// is put right before anything else, whatever the start then does.
TEST(Startup, TheWindowlessStartPutsTheSavesBackFirst) {
  const test::GameImageLock no_other_game;
  test::TempDir home;
  const std::filesystem::path game = home.path() / "PEllmarMorva" / "data" / "7952987A";
  test::DataFolder::write_file(game / "saves.before" / "u" / "c" / "SARC0001~1" / "a", "old");
  const std::string command = "LOCALAPPDATA='" + home.path().string() + "' HOME='" +
                              home.path().string() + "' " PM_LAUNCHER_BIN " --play v2.4.0 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the version is not installed
  EXPECT_EQ(test::DataFolder::read_file(game / "saves" / "u" / "c" / "SARC0001~1" / "a"), "old");
  EXPECT_FALSE(std::filesystem::exists(game / "saves.before"));
}

// Asks a served launcher to close its window and waits for it to end.
void close_served(const test::ServedLauncher& served) {
  httplib::Client c("127.0.0.1", served.port);
  c.set_read_timeout(60);
  const auto closed =
      c.Post("/shell/window:close", {{"X-Launcher-Token", served.token}}, "", "application/json");
  EXPECT_TRUE(closed);
  EXPECT_EQ(pclose(served.out), 0);
}

// A launcher started while another holds the data folder takes the data folder's lock once the
// holder lets go, and keeps it while it runs: a launcher started after that leaves the saves'
// unfinished work to it. Neither does that work: a restore cut short with the saves folder
// aside stays as it is.
TEST(Startup, ALauncherStartedBesideTheHolderTakesTheDataFolderOnceItIsFree) {
  test::TempDir home;
  const std::filesystem::path data = home.path() / "PEllmarMorva";
  const std::filesystem::path game = data / "data" / "7952987A";
  test::DataFolder::write_file(game / "saves.before" / "u" / "c" / "SARC0001~1" / "a", "old");
  auto holder = FolderLock::try_take(data);
  ASSERT_TRUE(holder && *holder);
  std::string printed;
  const auto served = test::serve_launcher(home.path(), printed);
  ASSERT_TRUE(served) << printed;

  holder->reset();
  EXPECT_TRUE(test::eventually([&] {
    auto taken = FolderLock::try_take(data);
    return taken && !*taken;
  })) << "the launcher never took the data folder";

  // A third launcher, started after the lock was seen taken, finds it held still, so the saves'
  // work is not its own; it has tidied the saves, or left them, before it serves the page.
  const auto third = test::serve_launcher(home.path(), printed);
  if (third) {
    EXPECT_TRUE(std::filesystem::exists(game / "saves.before"));
    EXPECT_FALSE(std::filesystem::exists(game / "saves"));
    close_served(*third);
  } else {
    ADD_FAILURE() << printed;
  }
  close_served(*served);
}

}  // namespace
}  // namespace pm
