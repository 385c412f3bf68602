# The Windows engine under Wine, driven from the native build: the test
# command's Windows section runs these with CORVEL_WINDOWS_BIN set.
corvel_glob(wine_e2e_sources ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support/*.cpp)
add_executable(corvel_wine_e2e_tests ${wine_e2e_sources})
corvel_test_code(corvel_wine_e2e_tests)
target_include_directories(corvel_wine_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(corvel_wine_e2e_tests PRIVATE corvel_e2e_support corvel_test_support
  corvel_test_common GTest::gtest_main GTest::gmock)
corvel_use_pch(corvel_wine_e2e_tests asio_tests)
target_compile_definitions(corvel_wine_e2e_tests PRIVATE
  CORVEL_BROWSER_HARNESS="${PROJECT_SOURCE_DIR}/tests/e2e/browser"
  CORVEL_SCRIPTS_DIR="${PROJECT_SOURCE_DIR}/scripts")
gtest_discover_tests(corvel_wine_e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
  PROPERTIES LABELS wine TIMEOUT 900 ENVIRONMENT "${CORVEL_TEST_ENV}")
