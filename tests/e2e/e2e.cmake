# The test signaling service: a library for the tests and a standalone program.
add_library(corvel_e2e_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/signaling_service.cpp ${CMAKE_CURRENT_LIST_DIR}/test_ca.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chromium_viewer_session.cpp)
target_include_directories(corvel_e2e_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(corvel_e2e_support PUBLIC corvel_test_support Boost::headers
  OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json)

add_executable(signaling_service ${CMAKE_CURRENT_LIST_DIR}/signaling_service_main.cpp)
target_link_libraries(signaling_service PRIVATE corvel_e2e_support)

foreach(tests corvel_viewer_tests corvel_http_tests)
  if(TARGET ${tests})
    target_link_libraries(${tests} PRIVATE corvel_e2e_support)
  endif()
endforeach()

# GCC 12 reports a false maybe-uninitialized inside Beast's request parser,
# which the WebSocket server side instantiates.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/signaling_service.cpp
  PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
