/*
 * Calls attach_parent_console before launcher_main, whose answer becomes the exit code.
 */
#include "app/startup.hpp"
#include "shell/hosts.hpp"

int main(int argc, char** argv) {
  pm::attach_parent_console();
  return pm::launcher_main(argc, argv);
}
