# The test signaling service: a library for the tests and a standalone program.
add_library(corvel_e2e_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/signaling_service.cpp ${CMAKE_CURRENT_LIST_DIR}/test_ca.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser_viewers.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser_viewer_session.cpp ${CMAKE_CURRENT_LIST_DIR}/stun_responder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/viewer_join.cpp)
target_include_directories(corvel_e2e_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(corvel_e2e_support PRIVATE CORVEL_BROWSER_HARNESS="${CMAKE_CURRENT_LIST_DIR}/browser"
  PUBLIC CORVEL_HOST_BINARY="$<TARGET_FILE:corvel-host>")
target_link_libraries(corvel_e2e_support PUBLIC corvel_test_support corvel_asio_ssl
  nlohmann_json::nlohmann_json)
corvel_use_pch(corvel_e2e_support asio_tests)
corvel_test_code(corvel_e2e_support)

# The standalone service is built on request only (no test runs it).
add_executable(signaling_service EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/signaling_service_main.cpp)
target_link_libraries(signaling_service PRIVATE corvel_e2e_support)

# Video, sound and clipboard with real Chromium and Firefox viewers: one
# engine and one browser of each kind for the whole suite, so it is one test
# process of its own.
add_executable(corvel_media_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/media_e2e_test.cpp)
target_link_libraries(corvel_media_e2e_tests PRIVATE corvel_e2e_support GTest::gtest)
corvel_use_pch(corvel_media_e2e_tests asio_tests)
corvel_test_code(corvel_media_e2e_tests)
add_dependencies(corvel_media_e2e_tests corvel-host)
add_test(NAME media_end_to_end COMMAND corvel_media_e2e_tests)
# The longest test of the suite: started first, so the short ones fill the
# other workers around it rather than leaving it to run alone at the end.
set_tests_properties(media_end_to_end PROPERTIES LABELS "e2e;media" TIMEOUT 600 COST 1000
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0")

set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/signaling_service.cpp
  PROPERTIES COMPILE_OPTIONS "${CORVEL_TEST_SERVICE_OPTIONS}" SKIP_PRECOMPILE_HEADERS ON)

# 100 viewers against one engine, its memory, threads and files measured: run
# by scripts/soak in a build without sanitizers, where the figures mean something.
add_executable(corvel_viewer_soak EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/viewer_soak_test.cpp)
target_link_libraries(corvel_viewer_soak PRIVATE corvel_e2e_support GTest::gtest_main)
corvel_use_pch(corvel_viewer_soak asio_tests)
corvel_test_code(corvel_viewer_soak)
add_dependencies(corvel_viewer_soak corvel-host)
