// driftbox: ports a coding-agent session into another tool's store.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "base/text.h"
#include "main/driver.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  // Without memory even for the arguments, a fixed text is all that can be printed.
  constexpr const char* OUT_OF_MEMORY = "error: Cannot allocate memory (os error 12)\n";
  if (!driftbox::keep_memory_for_errors()) {
    std::fputs(OUT_OF_MEMORY, stderr);
    return 1;
  }
  driftbox::prepare_utf8_check();
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return driftbox::run(args, stdout, stderr);
  } catch (const std::bad_alloc&) {
    std::fputs(OUT_OF_MEMORY, stderr);
    return 1;
  }
}
