# The ThreadSanitizer build: one test program made of the tests of the
# threaded parts (slots and queues, the input channel, the capture, encoder
# and audio threads, claim and release, the signaling session's tasks, the
# senders and the bitrate controller, the HTTP workers, the peer connections
# over real networks). The WebRTC stack is built with ThreadSanitizer in its
# own prefix, and the test viewer runs on it too.
set(tsan_tests
  unit/handover/queue_test.cpp
  unit/handover/latest_test.cpp
  unit/core/shared_state_test.cpp
  unit/core/input_channel_test.cpp
  unit/core/authgate_test.cpp
  integration/core/clipboard_test.cpp
  unit/core/cursor_demand_test.cpp
  unit/core/thread_stop_test.cpp
  unit/media/capture_thread_test.cpp
  unit/media/encoder_thread_test.cpp
  unit/media/video_pipeline_test.cpp
  unit/codec/async_encoder_driver_test.cpp
  unit/media/loopback_capture_test.cpp
  unit/media/opus_encode_test.cpp
  unit/media/audio_threads_spawn_test.cpp
  unit/viewer/channels/ctrl_session_test.cpp
  e2e/viewer/signaling/signaling_session_test.cpp
  e2e/viewer/signaling/signaling_fault_test.cpp
  unit/viewer/signaling/signaling_dispatch_test.cpp
  unit/viewer/channels/audio_sender_test.cpp
  unit/viewer/channels/video_sender_test.cpp
  unit/viewer/channels/abr_controller_test.cpp
  integration/viewer/channels/clip_channel_test.cpp
  unit/viewer/peer/viewer_tasks_test.cpp
  unit/viewer/peer/rtc_runtime_test.cpp
  e2e/viewer/peer/webrtc_peer_test.cpp
  unit/http/local_http_server_test.cpp
  unit/http/local_routes_test.cpp)
list(TRANSFORM tsan_tests PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

# The signaling session's tests talk to the test signaling service.
set(e2e_dir ${PROJECT_SOURCE_DIR}/tests/e2e)
add_executable(corvel_tsan_tests ${tsan_tests} ${e2e_dir}/signaling_service.cpp ${e2e_dir}/test_ca.cpp)
target_include_directories(corvel_tsan_tests PRIVATE ${e2e_dir})
target_link_libraries(corvel_tsan_tests PRIVATE corvel_http corvel_viewer corvel_media corvel_core
  corvel_platform corvel_test_support corvel_media_test_support corvel_test_common corvel_asio_ssl
  GTest::gtest_main GTest::gmock)
corvel_use_pch(corvel_tsan_tests asio_tests)
set_source_files_properties(${e2e_dir}/signaling_service.cpp PROPERTIES COMPILE_OPTIONS "${CORVEL_TEST_SERVICE_OPTIONS}"
  SKIP_PRECOMPILE_HEADERS ON)

# A few shards, each one process running its share of the tests in a row:
# a process per test would spend most of the time starting up.
set(TSAN_SHARDS 4)
math(EXPR last_shard "${TSAN_SHARDS} - 1")
# The process-wide clipboard is never destroyed, so the thread of its owner
# window is never joined: a leak report by design, not a fault. The test
# viewer of this build has no DTLS certificate to show.
set(tsan_filter "-X11ClipboardTest.TrayCopiesAreNotTakenForEchoes:WebrtcPeerTest.EachConnectionShows*")
foreach(shard RANGE ${last_shard})
  add_test(NAME thread_sanitizer_${shard} COMMAND corvel_tsan_tests --gtest_filter=${tsan_filter})
  set_tests_properties(thread_sanitizer_${shard} PROPERTIES LABELS tsan TIMEOUT 600 ENVIRONMENT
    "GTEST_TOTAL_SHARDS=${TSAN_SHARDS};GTEST_SHARD_INDEX=${shard};TSAN_OPTIONS=halt_on_error=0:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/scripts/tsan.supp")
endforeach()
