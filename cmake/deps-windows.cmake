# Windows cross build: the C libraries built static from Debian's sources and
# libdatachannel, under the target names the Linux build uses, and the
# header-only libraries from the build machine, reached through a folder of
# links so the host's C headers stay out of reach.
find_package(Threads REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/debian_libraries.cmake)

# An imported static library `target` of the archive `lib` under `prefix`,
# with its header folders `includes` (a list, under `prefix`) and what it
# needs after it in ARGN.
function(corvel_static_import target prefix lib includes)
  if(NOT EXISTS ${prefix}/lib/${lib})
    message(FATAL_ERROR "${prefix} holds no lib/${lib}: remove the folder to build it again")
  endif()
  list(TRANSFORM includes PREPEND ${prefix}/)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${prefix}/lib/${lib}
    INTERFACE_INCLUDE_DIRECTORIES "${includes}" INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

foreach(corvel_library openssl:libssl-dev opus:libopus-dev libjpeg-turbo:libturbojpeg0-dev openh264:libopenh264-dev)
  string(REPLACE ":" ";" corvel_library ${corvel_library})
  corvel_debian_library(${corvel_library})
  if(CORVEL_THIRD_PARTY_ERROR)
    return()
  endif()
endforeach()
corvel_static_import(OpenSSL::Crypto ${CORVEL_OPENSSL_PREFIX} libcrypto.a include ws2_32 gdi32 crypt32 bcrypt)
corvel_static_import(OpenSSL::SSL ${CORVEL_OPENSSL_PREFIX} libssl.a include OpenSSL::Crypto)
# As its pkg-config file says, and its parent for <opus/opus.h>; libssp:
# Opus is built with its hardening on.
corvel_static_import(PkgConfig::OPUS ${CORVEL_OPUS_PREFIX} libopus.a "include/opus;include" ssp)
corvel_static_import(PkgConfig::TURBOJPEG ${CORVEL_LIBJPEG_TURBO_PREFIX} libturbojpeg.a include)
corvel_static_import(PkgConfig::OPENH264 ${CORVEL_OPENH264_PREFIX} libopenh264.a include Threads::Threads)

# Its OpenSSL named file by file (FindOpenSSL's MinGW names for the two
# archives): the toolchain's find root would move a root folder.
set(corvel_ssl ${CORVEL_OPENSSL_PREFIX})
corvel_libdatachannel(mingw "" -DOPENSSL_ROOT_DIR=${corvel_ssl} -DOPENSSL_USE_STATIC_LIBS=TRUE
  -DOPENSSL_INCLUDE_DIR=${corvel_ssl}/include -DSSL_EAY=${corvel_ssl}/lib/libssl.a
  -DLIB_EAY=${corvel_ssl}/lib/libcrypto.a)
if(CORVEL_THIRD_PARTY_ERROR)
  return()
endif()

set(CORVEL_XINCLUDE ${CMAKE_BINARY_DIR}/xinclude)
file(MAKE_DIRECTORY ${CORVEL_XINCLUDE})
# Boost's Asio and Beast, as the Linux build's Boost::headers; Asio wants the
# Windows version it targets named, and its sockets.
file(CREATE_LINK /usr/include/boost ${CORVEL_XINCLUDE}/boost SYMBOLIC)
add_library(boost_headers_x INTERFACE)
target_include_directories(boost_headers_x SYSTEM INTERFACE ${CORVEL_XINCLUDE})
target_compile_definitions(boost_headers_x INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_link_libraries(boost_headers_x INTERFACE ws2_32 mswsock)
add_library(Boost::headers ALIAS boost_headers_x)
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
