#pragma once

namespace pm {

// The whole program: reads the command line, does the start-up housekeeping, builds the
// application context and runs one of the two hosts until the window closes.
int launcher_main(int argc, char** argv);

}  // namespace pm
