# Third-party libraries of the Linux build, one imported target each.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(spdlog REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(TBB REQUIRED)

pkg_check_modules(OPENH264 REQUIRED IMPORTED_TARGET openh264)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-randr xcb-damage xcb-xfixes xcb-xtest x11 x11-xcb xtst)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)  # test tones
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0 ayatana-appindicator3-0.1)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 javascriptcoregtk-4.1)  # the shell
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

include(${CMAKE_CURRENT_LIST_DIR}/third_party.cmake)
if(CORVEL_TSAN)
  corvel_libdatachannel(tsan "-fsanitize=thread -g1")
else()
  corvel_libdatachannel(plain "")
endif()

if(CORVEL_TESTS)
  # A second, independent WebRTC stack for the tests' own viewer peer.
  pkg_check_modules(GST REQUIRED IMPORTED_TARGET
    gstreamer-1.0 gstreamer-sdp-1.0 gstreamer-webrtc-1.0 gstreamer-app-1.0 nice)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(CORVEL_BENCH)
  find_package(benchmark REQUIRED)
  find_library(LIBYUV_LIBRARY yuv)  # benchmarks compare against it when present
endif()
