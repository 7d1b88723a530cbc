// driftbox: ports a coding-agent session into another tool's store.
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "main/driver.h"
#include "platform/memory.h"

// Turns the command line into one call of run, made inside run_keeping_memory_for_errors.
int main(int argc, char** argv) {
  return driftbox::run_keeping_memory_for_errors(
      [](int count, char** values) {
        driftbox::prepare_utf8_check();
        // With a count of 0 there is no program name to skip; adding 1 would start the range past
        // its end.
        std::vector<std::string> args(values + (count > 0 ? 1 : 0), values + count);
        return driftbox::run(args, stdout, stderr);
      },
      argc, argv);
}
