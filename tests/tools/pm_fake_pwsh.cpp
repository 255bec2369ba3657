// Stands in for PowerShell 7 (installed as "pwsh" in a folder on PATH): runs the scenario of
// the script named after -File (see fake_scenario.hpp), so that a test's fake version
// scripts, the preparation's and the start's alike, say what the "script" does.
#include <fstream>
#include <iostream>
#include <sstream>

#include "fake_scenario.hpp"

int main(int argc, char** argv) {
  fake::Scenario scenario(argc, argv);
  const auto script = scenario.params().find("File");
  if (script == scenario.params().end()) {
    std::cerr << "pm_fake_pwsh: no -File\n";
    return 96;
  }
  std::ifstream in(script->second, std::ios::binary);
  if (!in) {
    std::cerr << "pm_fake_pwsh: cannot read " << script->second << "\n";
    return 95;
  }
  std::stringstream text;
  text << in.rdbuf();
  return scenario.run(text.str());
}
