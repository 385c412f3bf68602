# Windows cross build: only header-only libraries from the build machine,
# reached through a folder of links so the host's C headers stay out of reach.
find_package(Threads REQUIRED)
set(CORVEL_XINCLUDE ${CMAKE_BINARY_DIR}/xinclude)
file(MAKE_DIRECTORY ${CORVEL_XINCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${CORVEL_XINCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json_x INTERFACE)
target_include_directories(nlohmann_json_x SYSTEM INTERFACE ${CORVEL_XINCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json_x)
# spdlog and the fmt it is built against, compiled into each user from their headers.
file(CREATE_LINK /usr/include/spdlog ${CORVEL_XINCLUDE}/spdlog SYMBOLIC)
file(CREATE_LINK /usr/include/fmt ${CORVEL_XINCLUDE}/fmt SYMBOLIC)
add_library(spdlog_x INTERFACE)
target_include_directories(spdlog_x SYSTEM INTERFACE ${CORVEL_XINCLUDE})
target_compile_definitions(spdlog_x INTERFACE SPDLOG_HEADER_ONLY SPDLOG_FMT_EXTERNAL FMT_HEADER_ONLY)
add_library(spdlog::spdlog ALIAS spdlog_x)

if(CORVEL_TESTS)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
endif()
