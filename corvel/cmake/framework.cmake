# The web-view application layer (WebKitGTK 4.1): window, asset scheme, bridge.
if(WIN32)
  return()
endif()

# The bridge script goes into the program as text.
set(corvel_bridge_js ${CMAKE_CURRENT_LIST_DIR}/../src/framework/bridge.js)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${corvel_bridge_js})
file(READ ${corvel_bridge_js} corvel_bridge_text)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/generated/framework/bridge_script.h
  "// Generated from bridge.js; do not edit.\n#pragma once\n\nnamespace corvel::shell {\n"
  "inline constexpr const char* BRIDGE_SCRIPT = R\"js(${corvel_bridge_text})js\";\n}\n")

file(GLOB corvel_framework_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../src/framework/*.cpp)
add_library(corvel_shell_framework STATIC ${corvel_framework_sources})
corvel_shell_exports(corvel_shell_framework PUBLIC framework)
target_include_directories(corvel_shell_framework PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(corvel_shell_framework PUBLIC corvel_shell_assets corvel_common PkgConfig::WEBKIT
  PRIVATE nlohmann_json::nlohmann_json)
target_compile_definitions(corvel_shell_framework PRIVATE CORVEL_BUILT_SITE_ORIGIN="${SITE_ORIGIN}"
  CORVEL_BUILT_WEB_FONT_ORIGIN="${WEB_FONT_ORIGIN}")

if(CORVEL_TESTS)
  pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)  # the tests' web site
  set(corvel_framework_tests ${CMAKE_CURRENT_LIST_DIR}/../tests/unit/framework)
  set(corvel_window_tests ${CMAKE_CURRENT_LIST_DIR}/../tests/integration/framework)
  set(corvel_window_support ${CMAKE_CURRENT_LIST_DIR}/../tests/framework)
  string(REPLACE ";" "|" corvel_page_list "${CORVEL_PAGE_FILES}")

  # Logic of the table, the bridge messages and the configuration: no display.
  add_executable(corvel_shell_framework_tests
    ${corvel_framework_tests}/embedded_assets_test.cpp ${corvel_framework_tests}/page_bridge_test.cpp
    ${corvel_framework_tests}/run_settings_test.cpp)
  target_link_libraries(corvel_shell_framework_tests PRIVATE corvel_shell_framework corvel_common_test_support
    GTest::gtest_main)
  corvel_use_pch(corvel_shell_framework_tests tests)
  corvel_test_code(corvel_shell_framework_tests)
  target_compile_definitions(corvel_shell_framework_tests PRIVATE
    "CORVEL_PAGE_FILES=\"${corvel_page_list}\"" CORVEL_BUILT_SITE_ORIGIN="${SITE_ORIGIN}"
    CORVEL_BUILT_WEB_FONT_ORIGIN="${WEB_FONT_ORIGIN}")
  gtest_discover_tests(corvel_shell_framework_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  add_dependencies(corvel_unit_tests corvel_shell_framework_tests)

  # The window and its page under a private Xvfb, with a scripted command handler.
  file(GLOB corvel_window_test_sources CONFIGURE_DEPENDS ${corvel_window_support}/support/*.cpp
    ${corvel_window_tests}/*_test.cpp)
  add_executable(corvel_shell_window_tests ${corvel_window_test_sources})
  target_include_directories(corvel_shell_window_tests PRIVATE ${corvel_window_support})
  target_link_libraries(corvel_shell_window_tests PRIVATE corvel_shell_framework corvel_common_test_support
    nlohmann_json::nlohmann_json PkgConfig::SOUP GTest::gtest)
  corvel_use_pch(corvel_shell_window_tests tests)
  corvel_test_code(corvel_shell_window_tests)
  target_compile_definitions(corvel_shell_window_tests PRIVATE
    CORVEL_TEST_ARTEFACTS="${CMAKE_BINARY_DIR}/test-artefacts")
  gtest_discover_tests(corvel_shell_window_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS integration
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0")
endif()
