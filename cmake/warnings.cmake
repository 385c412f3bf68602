# Warnings (and, on request, sanitizers) for the project's own targets.
add_library(corvel_flags INTERFACE)
target_compile_options(corvel_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
if(CORVEL_SANITIZE)
  # -O1: what AddressSanitizer is meant to run at, and about a third less
  # compile time than -O2 on the Asio-heavy files (the build's largest part).
  # -g1: line tables are all a sanitizer's stack needs, and a quarter less
  # compile time than full debug information. The tests' own code (targets
  # marked with corvel_test_code) is checked as well at -O0, which compiles
  # in about 40 % less time; the code that ships keeps -O1.
  target_compile_options(corvel_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g1
    $<IF:$<BOOL:$<TARGET_PROPERTY:CORVEL_TEST_CODE>>,-O0,-O1>)
  target_link_options(corvel_flags INTERFACE -fsanitize=address,undefined)
endif()
# Marks targets made of test code: test programs and their helpers.
function(corvel_test_code)
  set_target_properties(${ARGN} PROPERTIES CORVEL_TEST_CODE ON)
endfunction()

if(CORVEL_TSAN)
  if(CORVEL_SANITIZE OR CORVEL_FUZZ)
    message(FATAL_ERROR "CORVEL_TSAN cannot be combined with CORVEL_SANITIZE or CORVEL_FUZZ")
  endif()
  # -O1 -g1: about a third less compile time on the Asio-heavy files than the
  # build type's -O2 -g; reports keep their file and line.
  target_compile_options(corvel_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer -O1 -g1)
  target_link_options(corvel_flags INTERFACE -fsanitize=thread)
  # ThreadSanitizer does not model Asio's standalone fences; its handler
  # queues are locked anyway, so the plain block loses nothing it checks.
  target_compile_definitions(corvel_flags INTERFACE BOOST_ASIO_DISABLE_FENCED_BLOCK)
endif()
if(CORVEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CORVEL_FUZZ needs clang (e.g. CXX=clang++-16 CC=clang-16)")
  endif()
  # Coverage for the fuzzer in every library; the fuzz targets add the driver.
  # -O1 with line tables only: findings still name file and line, and the
  # build (every library again, with coverage) takes far less time.
  target_compile_options(corvel_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
    -O1 -gline-tables-only
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/clang_libstdcxx.h>"
    -Wno-unknown-warning-option)
  target_link_options(corvel_flags INTERFACE -fsanitize=address,undefined)
endif()
if(WIN32)
  # One static program that needs no DLL beside it but Windows' own.
  target_link_options(corvel_flags INTERFACE -static -static-libgcc -static-libstdc++)
  # Windows 10's API, wide-character calls, and the headers every Windows file shares.
  target_compile_definitions(corvel_flags INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
    _WIN32_WINNT=0x0A00 WINVER=0x0A00)
endif()

# The test signaling service instantiates Beast's whole TLS WebSocket server
# side: it is the slowest and largest compile of every build (about 3.5 GB in
# the sanitizer builds, 85 s at -O3). Optimising a test harness buys the tests
# and the benchmarks nothing: -O0 in the sanitizer builds, -O1 elsewhere. With
# its own -O level, no shared precompiled header fits it.
# GCC 12 also reports a false maybe-uninitialized inside Beast's request parser
# and, optimised, a false null dereference of Asio's per-thread scheduler record.
set(CORVEL_TEST_SERVICE_OPTIONS -Wno-maybe-uninitialized -Wno-null-dereference)
if(CORVEL_SANITIZE OR CORVEL_TSAN)
  list(APPEND CORVEL_TEST_SERVICE_OPTIONS -O0)
else()
  list(APPEND CORVEL_TEST_SERVICE_OPTIONS -O1)
endif()
