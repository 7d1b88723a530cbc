// driftbox-ls: lists the sessions of every tool that driftbox can port.
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "listing/listing.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  // As driftbox: a list cut short by the lack of memory ends with the message and status 1.
  return driftbox::run_keeping_memory_for_errors(
      [](int count, char** values) {
        driftbox::prepare_utf8_check();
        std::vector<std::string> args(values + (count > 0 ? 1 : 0), values + count);
        return driftbox::run_listing(args, DRIFTBOX_VERSION, stdout, stderr);
      },
      argc, argv);
}
