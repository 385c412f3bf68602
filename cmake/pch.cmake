# Precompiled headers for the heavy headers that many files share: Asio and
# Beast, GoogleTest and GoogleMock, nlohmann-json. Each family's header is
# built once, by a donor library of its own, and every target of the family
# reuses it (REUSE_FROM). GCC takes a precompiled header only when the macros
# it saw are defined alike, so a donor links what its users link, and every
# native target is compiled with -pthread (users of GTK and GStreamer had it,
# others not). A file whose flags differ sets SKIP_PRECOMPILE_HEADERS.
#   corvel_use_pch(<target> tests|asio|asio_tests)
#     tests       test code below the Asio layers
#     asio        library code over Asio and Beast
#     asio_tests  test code over Asio and Beast
option(CORVEL_PCH "precompiled headers for the heavy shared headers" ON)
if(WIN32 OR CORVEL_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(CORVEL_PCH OFF)
endif()

if(CORVEL_PCH)
  target_compile_options(corvel_flags INTERFACE -pthread)
  set(CORVEL_PCH_DONOR_SOURCE ${CMAKE_BINARY_DIR}/pch/donor.cpp)
  file(CONFIGURE OUTPUT ${CORVEL_PCH_DONOR_SOURCE} CONTENT "// the precompiled header's own unit\n")
endif()

set(CORVEL_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
set(CORVEL_PCH_JSON_HEADERS <nlohmann/json.hpp>)
set(CORVEL_PCH_ASIO_HEADERS ${PROJECT_SOURCE_DIR}/corvel-host/src/async/asio.h)

# The donor of `family`, made on first use, after the libraries it links exist.
function(corvel_pch_donor family)
  set(donor corvel_pch_${family})
  if(TARGET ${donor})
    return()
  endif()
  add_library(${donor} OBJECT ${CORVEL_PCH_DONOR_SOURCE})
  target_link_libraries(${donor} PRIVATE corvel_flags nlohmann_json::nlohmann_json)
  set(headers ${CORVEL_PCH_JSON_HEADERS})
  if(family MATCHES "asio")
    target_link_libraries(${donor} PRIVATE corvel_asio_ssl)
    list(PREPEND headers ${CORVEL_PCH_ASIO_HEADERS})
  endif()
  if(family MATCHES "tests")
    target_link_libraries(${donor} PRIVATE GTest::gtest GTest::gmock)
    list(APPEND headers ${CORVEL_PCH_TEST_HEADERS})
    corvel_test_code(${donor})
  endif()
  target_precompile_headers(${donor} PRIVATE ${headers})
endfunction()

function(corvel_use_pch target family)
  if(NOT CORVEL_PCH)
    return()
  endif()
  corvel_pch_donor(${family})
  target_precompile_headers(${target} REUSE_FROM corvel_pch_${family})
endfunction()
