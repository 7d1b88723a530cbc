# The benchmark data generator and the output normaliser, shared by the benchmarks (bench/) and
# by the tests that run them (bench/smoke.cmake).
include_guard(GLOBAL)

# They make and compare tens of megabytes in the tests: optimised even in Debug builds.
set(driftbox_bench_tool_options -O2)

add_library(driftbox_bench_sessions STATIC
  ${CMAKE_CURRENT_LIST_DIR}/gen/sessions.cc ${CMAKE_CURRENT_LIST_DIR}/gen/claude_session.cc
  ${CMAKE_CURRENT_LIST_DIR}/gen/codex_session.cc ${CMAKE_CURRENT_LIST_DIR}/gen/grok_session.cc)
target_include_directories(driftbox_bench_sessions PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(driftbox_bench_sessions PRIVATE ${driftbox_bench_tool_options})

add_executable(driftbox_bench_generate ${CMAKE_CURRENT_LIST_DIR}/gen/generate.cc)
target_link_libraries(driftbox_bench_generate PRIVATE driftbox_bench_sessions)
target_compile_options(driftbox_bench_generate PRIVATE ${driftbox_bench_tool_options})
set_target_properties(driftbox_bench_generate PROPERTIES
  OUTPUT_NAME generate RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(driftbox_bench_normalize ${CMAKE_CURRENT_LIST_DIR}/gen/normalize.cc)
target_compile_options(driftbox_bench_normalize PRIVATE ${driftbox_bench_tool_options})
set_target_properties(driftbox_bench_normalize PROPERTIES
  OUTPUT_NAME normalize RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
