// driftbox: ports a coding-agent session into another tool's store.
#include <string>
#include <vector>

#include "main/driver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return driftbox::run(args, stdout, stderr);
}
