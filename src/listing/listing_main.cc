// driftbox-ls: lists the sessions of every tool that driftbox can port.
#include <string>
#include <vector>

#include "listing/listing.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return driftbox::run_listing(args, DRIFTBOX_VERSION, stdout, stderr);
}
