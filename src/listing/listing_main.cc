// driftbox-ls: lists the sessions of every tool that driftbox can port.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "base/text.h"
#include "listing/listing.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  // As for driftbox: a list cut short by the lack of memory ends with the message and status 1,
  // never an abort, and without memory even for the arguments a fixed text is all there is.
  constexpr const char* OUT_OF_MEMORY = "error: Cannot allocate memory (os error 12)\n";
  if (!driftbox::keep_memory_for_errors()) {
    std::fputs(OUT_OF_MEMORY, stderr);
    return 1;
  }
  driftbox::prepare_utf8_check();
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return driftbox::run_listing(args, DRIFTBOX_VERSION, stdout, stderr);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs(OUT_OF_MEMORY, stderr);
    return 1;
  }
}
