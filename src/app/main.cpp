#include "app/startup.hpp"

int main(int argc, char** argv) { return pm::launcher_main(argc, argv); }
