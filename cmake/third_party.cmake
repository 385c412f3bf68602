# The WebRTC stack, libdatachannel with libjuice, usrsctp and plog, built
# from pinned sources at configure time. Each toolchain and set of flags gets
# its own install prefix under the user's cache, keyed by the archives' sums,
# the compilers and the flags, so every build folder shares it and a second
# configure builds nothing. An empty cache only costs the build.
#   corvel_libdatachannel(<flavour> <C flags> [<CMake argument>...])
# then LibDataChannel::LibDataChannel,
# or, when the sources cannot be had, CORVEL_THIRD_PARTY_ERROR set to the
# message the top-level file stops with (from there CMake adds no call stack).

if(DEFINED ENV{CORVEL_THIRD_PARTY_DIR} AND NOT "$ENV{CORVEL_THIRD_PARTY_DIR}" STREQUAL "")
  set(corvel_third_party_default "$ENV{CORVEL_THIRD_PARTY_DIR}")
else()
  get_filename_component(corvel_third_party_default "${PROJECT_SOURCE_DIR}/../shared/third_party" ABSOLUTE)
endif()
set(CORVEL_THIRD_PARTY_DIR "${corvel_third_party_default}"
    CACHE PATH "folder of the pinned third-party source archives")
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(corvel_cache_home "$ENV{XDG_CACHE_HOME}")
else()
  set(corvel_cache_home "$ENV{HOME}/.cache")
endif()
set(CORVEL_THIRD_PARTY_CACHE "${corvel_cache_home}/corvel/third-party"
    CACHE PATH "where the third-party libraries are built and installed, once per toolchain and flags")

# archive | folder it unpacks to | place in libdatachannel's tree | upstream | commit
set(CORVEL_THIRD_PARTY_SOURCES
    "libdatachannel-0.24.5.tar.gz|libdatachannel-0.24.5|.|https://github.com/paullouisageneau/libdatachannel.git|443f6934d9007eb7076ab7825ba330f355fcbead"
    "libjuice-1.7.2.tar.gz|libjuice-1.7.2|deps/libjuice|https://github.com/paullouisageneau/libjuice.git|3c40a3545b6b1b62c7adee7f8f2bd58aa290afd6"
    "usrsctp-fec583d5.tar.gz|usrsctp-fec583d5|deps/usrsctp|https://github.com/paullouisageneau/usrsctp.git|fec583d54493f879d2ae44a743423bf8a04371ab"
    "plog-94899e0b.tar.gz|plog-94899e0b|deps/plog|https://github.com/SergiusTheBest/plog.git|94899e0b926ac1b0f4750bfbd495167b4a6ae9ef")
set(CORVEL_THIRD_PARTY_SUMS ${CMAKE_CURRENT_LIST_DIR}/third_party/sources.sha256)
# Raised when the way the libraries are built changes.
set(CORVEL_THIRD_PARTY_RECIPE 3)

# The message of a build that cannot have its sources, in the caller's `out`.
function(corvel_third_party_stop why out)
  list(TRANSFORM CORVEL_THIRD_PARTY_SOURCES REPLACE "\\|.*" "" OUTPUT_VARIABLE archives)
  list(JOIN archives ", " archives)
  string(CONCAT text "${why}\n"
      "The engine's WebRTC stack is built from these source archives: ${archives}. "
      "Put them in ${CORVEL_THIRD_PARTY_DIR} (with their SHA256SUMS), or point "
      "CORVEL_THIRD_PARTY_DIR at the folder that holds them "
      "(cmake -DCORVEL_THIRD_PARTY_DIR=..., or the environment variable of that name).")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The expected sum of `archive`, from the project's own list.
function(corvel_third_party_sum archive out)
  file(STRINGS ${CORVEL_THIRD_PARTY_SUMS} lines REGEX " ${archive}$")
  if(NOT lines)
    message(FATAL_ERROR "no SHA-256 sum for ${archive} in ${CORVEL_THIRD_PARTY_SUMS}")
  endif()
  string(REGEX REPLACE " .*" "" sum "${lines}")
  set(${out} ${sum} PARENT_SCOPE)
endfunction()

# One line with the time a library's build took since `begun` (epoch seconds).
function(corvel_third_party_took what begun)
  string(TIMESTAMP now "%s")
  math(EXPR took "${now} - ${begun}")
  message(NOTICE "built ${what} in ${took} s")
endfunction()

function(corvel_third_party_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed:\n${out}")
  endif()
endfunction()

# libdatachannel's tree with its three dependencies in place, under `tree`:
# from the archives when they are there, else from upstream at the pinned
# commits; `error` is set when neither can be had.
function(corvel_third_party_unpack tree error)
  set(${error} "" PARENT_SCOPE)
  file(REMOVE_RECURSE ${tree} ${tree}.unpack)
  file(MAKE_DIRECTORY ${tree}.unpack)
  find_program(CORVEL_GIT git)
  foreach(entry IN LISTS CORVEL_THIRD_PARTY_SOURCES)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 archive)
    list(GET fields 1 folder)
    list(GET fields 2 place)
    list(GET fields 3 url)
    list(GET fields 4 commit)
    set(from ${CORVEL_THIRD_PARTY_DIR}/${archive})
    set(to ${tree}.unpack/${folder})
    if(EXISTS ${from})
      corvel_third_party_sum(${archive} expected)
      file(SHA256 ${from} actual)
      if(NOT actual STREQUAL expected)
        corvel_third_party_stop("${from} does not match its SHA-256 sum (${actual}, expected ${expected})." why)
        set(${error} "${why}" PARENT_SCOPE)
        return()
      endif()
      file(ARCHIVE_EXTRACT INPUT ${from} DESTINATION ${tree}.unpack)
    elseif(CORVEL_GIT)
      message(NOTICE "${archive} is not in ${CORVEL_THIRD_PARTY_DIR}; fetching ${url} at ${commit}")
      execute_process(COMMAND ${CORVEL_GIT} init -q ${to} RESULT_VARIABLE s1 OUTPUT_QUIET ERROR_QUIET)
      execute_process(COMMAND ${CORVEL_GIT} -C ${to} fetch -q --depth 1 ${url} ${commit}
                      RESULT_VARIABLE s2 OUTPUT_QUIET ERROR_QUIET)
      execute_process(COMMAND ${CORVEL_GIT} -C ${to} checkout -q FETCH_HEAD RESULT_VARIABLE s3 OUTPUT_QUIET ERROR_QUIET)
      execute_process(COMMAND ${CORVEL_GIT} -C ${to} rev-parse HEAD OUTPUT_VARIABLE head
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT (s1 EQUAL 0 AND s2 EQUAL 0 AND s3 EQUAL 0) OR NOT head STREQUAL commit)
        corvel_third_party_stop("${archive} is not in ${CORVEL_THIRD_PARTY_DIR}, and ${url} at ${commit} could not be fetched." why)
        set(${error} "${why}" PARENT_SCOPE)
        return()
      endif()
    else()
      corvel_third_party_stop("${archive} is not in ${CORVEL_THIRD_PARTY_DIR}, and git is not there to fetch it." why)
      set(${error} "${why}" PARENT_SCOPE)
      return()
    endif()
    if(place STREQUAL ".")
      file(RENAME ${to} ${tree})
    else()
      file(REMOVE_RECURSE ${tree}/${place})
      file(RENAME ${to} ${tree}/${place})
    endif()
  endforeach()
  file(REMOVE_RECURSE ${tree}.unpack)
  corvel_third_party_mend(${tree})
endfunction()

# Replaces `before` by `after` in one file of the tree, stopping when the
# file does not hold `before`: the edit was made for these sources only.
function(corvel_third_party_edit file before after what)
  file(READ ${file} text)
  string(FIND "${text}" "${before}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file} is not the source the build mends (${what})")
  endif()
  string(REPLACE "${before}" "${after}" text "${text}")
  file(WRITE ${file} "${text}")
endfunction()

# Two edits of libdatachannel's sources.
function(corvel_third_party_mend tree)
  # Its setRemoteDescription() gives the ICE agent the remote credentials
  # before it stores the description, and the DTLS handshake that follows
  # once ICE connects checks the peer's certificate against that
  # description's fingerprint: a handshake quick enough to come between the
  # two was refused ("certificate verify failed"). The description is now
  # stored first.
  corvel_third_party_edit(${tree}/src/peerconnection.cpp
    "\ticeTransport->setRemoteDescription(description); // ICE transport might reject the description\n\n\timpl()->processRemoteDescription(std::move(description));\n"
    "\timpl()->processRemoteDescription(description);\n\ticeTransport->setRemoteDescription(description); // ICE transport might reject the description\n"
    setRemoteDescription)
  # Its DTLS start() lets incoming packets in, and says it is connecting,
  # before it sets the MTU. A ClientHello that was waiting goes straight to a
  # pool thread, which can run the server's handshake first; OpenSSL, told
  # not to ask the BIO, will not write a flight without an MTU, and the
  # handshake fails ("Handshake failed: fatal I/O error"), about one
  # connection in a hundred on a busy machine. The MTU is now set first.
  set(start "\tPLOG_DEBUG << \"Starting DTLS transport\";\n")
  set(open "\tregisterIncoming();\n\tchangeState(State::Connecting);\n\n\tint ret, err;\n\t{\n\t\tstd::lock_guard lock(mSslMutex);\n\n")
  set(mtu "\t\tsize_t mtu = mMtu.value_or(DEFAULT_MTU) - 8 - 40; // UDP/IPv6\n\t\tSSL_set_mtu(mSsl, static_cast<unsigned int>(mtu));\n\t\tPLOG_VERBOSE << \"DTLS MTU set to \" << mtu;\n")
  corvel_third_party_edit(${tree}/src/impl/dtlstransport.cpp
    "${start}${open}${mtu}\n\t\t// Initiate the handshake\n"
    "${start}\t{\n\t\tstd::lock_guard lock(mSslMutex);\n${mtu}\t}\n${open}\t\t// Initiate the handshake\n"
    "the DTLS start")
endfunction()

# The key of one library's install prefix: `what` (its recipe and sources),
# this toolchain and its compilers, and the `flags` that build it.
function(corvel_third_party_key what flags out)
  set(toolchain "")
  if(CMAKE_TOOLCHAIN_FILE)
    file(READ ${CMAKE_TOOLCHAIN_FILE} toolchain)
  endif()
  string(SHA256 key "${what}|${toolchain}|${CMAKE_C_COMPILER}|${CMAKE_C_COMPILER_VERSION}|${CMAKE_CXX_COMPILER}|${CMAKE_CXX_COMPILER_VERSION}|${flags}")
  string(SUBSTRING ${key} 0 16 key)
  set(${out} ${key} PARENT_SCOPE)
endfunction()

# Builds (once) and finds libdatachannel for this toolchain, `flavour` naming
# the flags `c_flags` given to every compile of it; further arguments go to
# its configure (where its OpenSSL is, for one).
function(corvel_libdatachannel flavour c_flags)
  file(READ ${CORVEL_THIRD_PARTY_SUMS} sums)
  set(flags "${c_flags}")
  if(ARGN)
    string(APPEND flags "|${ARGN}")
  endif()
  corvel_third_party_key("${CORVEL_THIRD_PARTY_RECIPE}|${sums}" "${flags}" key)
  set(prefix ${CORVEL_THIRD_PARTY_CACHE}/libdatachannel-0.24.5-${flavour}-${key})

  if(NOT EXISTS ${prefix}/built)
    file(MAKE_DIRECTORY ${CORVEL_THIRD_PARTY_CACHE})
    # Build folders configured at once wait for the first to finish.
    file(LOCK ${prefix}.lock GUARD FUNCTION TIMEOUT 3600)
    if(NOT EXISTS ${prefix}/built)
      message(NOTICE "building the WebRTC stack (libdatachannel, ${flavour}) once, into ${prefix}")
      string(TIMESTAMP begun "%s")
      set(work ${prefix}.work)
      corvel_third_party_unpack(${work}/src why)
      if(why)
        file(REMOVE_RECURSE ${work})
        set(CORVEL_THIRD_PARTY_ERROR "${why}" PARENT_SCOPE)
        return()
      endif()
      set(args -S ${work}/src -B ${work}/build -G Ninja -DCMAKE_BUILD_TYPE=Release
               -DCMAKE_INSTALL_PREFIX=${prefix} -DCMAKE_INSTALL_LIBDIR=lib
               -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
               "-DCMAKE_C_FLAGS=${c_flags}" "-DCMAKE_CXX_FLAGS=${c_flags}"
               -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF
               -DNO_MEDIA=ON -DNO_EXAMPLES=ON -DNO_TESTS=ON -DNO_WEBSOCKET=ON ${ARGN})
      if(CMAKE_TOOLCHAIN_FILE)
        # Its own configure runs elsewhere: a relative path (from the build
        # folder, else the source folder, as CMake reads it) made absolute.
        get_filename_component(toolchain_file ${CMAKE_TOOLCHAIN_FILE} ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})
        if(NOT EXISTS ${toolchain_file})
          get_filename_component(toolchain_file ${CMAKE_TOOLCHAIN_FILE} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
        endif()
        list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${toolchain_file})
      endif()
      corvel_third_party_run("configuring libdatachannel" ${CMAKE_COMMAND} ${args})
      corvel_third_party_run("building libdatachannel" ${CMAKE_COMMAND} --build ${work}/build)
      file(REMOVE_RECURSE ${prefix})
      corvel_third_party_run("installing libdatachannel" ${CMAKE_COMMAND} --install ${work}/build)
      file(WRITE ${prefix}/built "${key}\n")
      file(REMOVE_RECURSE ${work})
      corvel_third_party_took("libdatachannel (${flavour})" ${begun})
    endif()
  endif()

  # Its package finds neither of these itself; a cross build names its own OpenSSL.
  find_package(Threads REQUIRED)
  if(NOT TARGET OpenSSL::SSL)
    find_package(OpenSSL 3 REQUIRED)
  endif()
  find_package(LibDataChannel REQUIRED CONFIG PATHS ${prefix} NO_DEFAULT_PATH)
  set(CORVEL_LIBDATACHANNEL_PREFIX ${prefix} PARENT_SCOPE)
endfunction()
