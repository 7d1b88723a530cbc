# Tests that keep the benchmarks usable and guard the written bytes while driftbox is optimised;
# included by the top-level build when the tests are built.
include(${CMAKE_CURRENT_LIST_DIR}/tools.cmake)

# The generators at tiny sizes, one conversion of each tool's generated session in every shape,
# the store and rollout generators, and the store reset: a few seconds.
add_test(NAME bench.smoke
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/smoke.sh $<TARGET_FILE:driftbox>
          $<TARGET_FILE:driftbox_bench_generate>)
# Sessions of each tool in every shape (fixed seed; 20 MB mixed, 5-12 MB the others) converted
# into the two other tools: the normalised outputs must match bench/expected/outputs.sha256.
add_test(NAME bench.output_unchanged
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/output_check.sh $<TARGET_FILE:driftbox>
          $<TARGET_FILE:driftbox_bench_generate> $<TARGET_FILE:driftbox_bench_normalize>)
set_tests_properties(bench.smoke bench.output_unchanged PROPERTIES TIMEOUT 300)
