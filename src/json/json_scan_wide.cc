// The quick scan compiled a second time, for x86-64 processors with AVX2: its byte masks found
// 32 bytes at a compare instead of 16, and bits counted by an instruction. json_scan.cc hands it
// the lines walked over the first stage's indexes where the processor has those instructions
// (wide_scan_available), so that the release binary, built for every x86-64 processor, still runs
// on those without them.
//
// Everything else this file includes is included before the instructions are allowed, and so
// compiled as everywhere else: only the scan itself, in its own namespace (scan::wide, and
// json::wide for the masks), may use them.
#include "json/json_scan.h"

#if DRIFTBOX_WIDE_SCAN

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/json.h"
#include "platform/memory.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif

#define DRIFTBOX_WIDE_VECTORS 1
#include "json/json_bytes.h"
#include "json/json_scanner.h"

#if defined(__clang__)
#pragma clang attribute pop
#endif

#endif
