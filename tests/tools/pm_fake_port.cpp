// Stands in for the port's executable (copied into a version folder as pellmar-amd.exe):
// runs the scenario (see fake_scenario.hpp) in port-VERB.txt beside itself, VERB being its
// first argument ("preload", "nv-profile"), or else in port-scenario.txt.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_scenario.hpp"

int main(int argc, char** argv) {
  fake::Scenario scenario(argc, argv);
  const auto folder = fake::self_path().parent_path();
  const std::string verb = argc > 1 ? argv[1] : "";
  for (const auto& name : {"port-" + verb + ".txt", std::string("port-scenario.txt")}) {
    std::ifstream in(folder / name, std::ios::binary);
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    return scenario.run(text.str());
  }
  return 0;
}
