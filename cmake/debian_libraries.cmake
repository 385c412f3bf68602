# The C libraries of a cross build, from Debian's own source packages at the
# versions the Linux build links, built static once per toolchain into the
# third-party cache (cmake/third_party.cmake) beside libdatachannel.
#   corvel_debian_library(<name> <binary package>)  then CORVEL_<NAME>_PREFIX,
# or CORVEL_THIRD_PARTY_ERROR set when the sources cannot be had.
include(${CMAKE_CURRENT_LIST_DIR}/third_party.cmake)

# Raised, per library, when the way it is built changes.
set(CORVEL_DEBIAN_RECIPE_openssl 1)
set(CORVEL_DEBIAN_RECIPE_opus 1)
set(CORVEL_DEBIAN_RECIPE_libjpeg-turbo 1)
set(CORVEL_DEBIAN_RECIPE_openh264 1)

set(CORVEL_DEBIAN_SOURCE ${CMAKE_CURRENT_LIST_DIR}/third_party/debian-source)

# The caller's parallelism: what it gave the build, else the cores this
# process may run on.
if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL} AND "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}" MATCHES "^[1-9][0-9]*$")
  set(CORVEL_THIRD_PARTY_JOBS $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
else()
  execute_process(COMMAND nproc OUTPUT_VARIABLE CORVEL_THIRD_PARTY_JOBS OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT CORVEL_THIRD_PARTY_JOBS MATCHES "^[1-9][0-9]*$")
    set(CORVEL_THIRD_PARTY_JOBS 2)
  endif()
endif()

# The cross compilers' common prefix and suffix (x86_64-w64-mingw32-, -posix),
# for the builds that are not CMake's.
get_filename_component(corvel_cc_name ${CMAKE_C_COMPILER} NAME)
if(NOT corvel_cc_name MATCHES "^(.+-)gcc(-[a-z]+)?$")
  message(FATAL_ERROR "the Debian libraries' recipes need a cross gcc, not ${CMAKE_C_COMPILER}")
endif()
set(CORVEL_CROSS_PREFIX ${CMAKE_MATCH_1})
set(CORVEL_CROSS_SUFFIX ${CMAKE_MATCH_2})
string(REGEX REPLACE "-$" "" CORVEL_CROSS_HOST ${CORVEL_CROSS_PREFIX})

function(corvel_build_openssl src prefix)
  # OPENSSLDIR is compiled in, and the library reads openssl.cnf from there at
  # start-up: a folder under the build machine's path would name one that any
  # Windows user may create (C:\work\...). Windows' own protected folder it is.
  corvel_third_party_run("configuring OpenSSL" ${CMAKE_COMMAND} -E chdir ${src}
    ./Configure mingw64 --cross-compile-prefix=${CORVEL_CROSS_PREFIX}
    CC=gcc${CORVEL_CROSS_SUFFIX} CXX=g++${CORVEL_CROSS_SUFFIX}
    no-shared no-tests no-module no-dso no-engine no-legacy
    --prefix=${prefix} --libdir=lib "--openssldir=C:/Program Files/Common Files/SSL")
  corvel_third_party_run("building OpenSSL" make -C ${src} -j ${CORVEL_THIRD_PARTY_JOBS} build_libs)
  corvel_third_party_run("installing OpenSSL" make -C ${src} install_dev)
endfunction()

function(corvel_build_opus src prefix)
  # Its hardening (stack protector, fortified calls) stays on; the program
  # links libssp for it (cmake/deps-windows.cmake).
  corvel_third_party_run("configuring Opus" ${CMAKE_COMMAND} -E chdir ${src}
    ./configure --host=${CORVEL_CROSS_HOST} CC=${CMAKE_C_COMPILER} --prefix=${prefix} --libdir=${prefix}/lib
    --enable-static --disable-shared --disable-doc --disable-extra-programs)
  corvel_third_party_run("building Opus" make -C ${src} -j ${CORVEL_THIRD_PARTY_JOBS})
  corvel_third_party_run("installing Opus" make -C ${src} install)
endfunction()

function(corvel_build_libjpeg-turbo src prefix)
  find_program(CORVEL_NASM nasm)
  if(NOT CORVEL_NASM)
    message(FATAL_ERROR "libjpeg-turbo's SIMD code needs nasm (scripts/install-deps windows)")
  endif()
  set(args -S ${src} -B ${src}/build -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_INSTALL_PREFIX=${prefix}
    -DCMAKE_INSTALL_LIBDIR=${prefix}/lib -DCMAKE_ASM_NASM_COMPILER=${CORVEL_NASM}
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON -DWITH_TURBOJPEG=ON -DREQUIRE_SIMD=ON)
  corvel_third_party_run("configuring libjpeg-turbo" ${CMAKE_COMMAND} ${args})
  corvel_third_party_run("building libjpeg-turbo" ${CMAKE_COMMAND} --build ${src}/build -j ${CORVEL_THIRD_PARTY_JOBS})
  corvel_third_party_run("installing libjpeg-turbo" ${CMAKE_COMMAND} --install ${src}/build)
endfunction()

function(corvel_build_openh264 src prefix)
  set(args OS=mingw_nt ARCH=x86_64 CC=${CMAKE_C_COMPILER} CXX=${CMAKE_CXX_COMPILER}
    AR=${CORVEL_CROSS_PREFIX}ar BUILDTYPE=Release USE_ASM=Yes PREFIX=${prefix})
  corvel_third_party_run("building OpenH264" make -C ${src} -j ${CORVEL_THIRD_PARTY_JOBS} ${args} libopenh264.a)
  corvel_third_party_run("installing OpenH264" make -C ${src} ${args} install-static)
endfunction()

# Builds (once) Debian's source of `package` (the binary package the Linux
# build links, whose installed version it takes) as the library `name`.
function(corvel_debian_library name package)
  execute_process(COMMAND dpkg-query -W -f "\${source:Package} \${source:Version}" ${package}
                  OUTPUT_VARIABLE found RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT found MATCHES "^([^ ]+) ([^ ]+)$")
    set(CORVEL_THIRD_PARTY_ERROR "The Windows build takes ${name} at the version the Linux build links, but ${package} is not installed (scripts/install-deps windows)." PARENT_SCOPE)
    return()
  endif()
  set(source ${CMAKE_MATCH_1})
  set(wanted ${CMAKE_MATCH_2})
  if(NOT source STREQUAL name)
    message(FATAL_ERROR "${package} is built from ${source}, not ${name}")
  endif()
  corvel_third_party_key("${CORVEL_DEBIAN_RECIPE_${name}}|${source}|${wanted}" "" key)
  string(REGEX REPLACE "^[0-9]+:" "" upstream "${wanted}")
  string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
  string(REGEX REPLACE "[^A-Za-z0-9.+]" "_" upstream "${upstream}")
  set(prefix ${CORVEL_THIRD_PARTY_CACHE}/${name}-${upstream}-${key})

  if(NOT EXISTS ${prefix}/built)
    file(MAKE_DIRECTORY ${CORVEL_THIRD_PARTY_CACHE})
    file(LOCK ${prefix}.lock GUARD FUNCTION TIMEOUT 3600)
    if(NOT EXISTS ${prefix}/built)
      set(work ${prefix}.work)
      file(REMOVE_RECURSE ${work})
      file(MAKE_DIRECTORY ${work})
      # One private apt state for every library of the cache, used by one at a time.
      file(LOCK ${CORVEL_THIRD_PARTY_CACHE}/apt.lock GUARD FUNCTION TIMEOUT 3600)
      execute_process(COMMAND ${CORVEL_DEBIAN_SOURCE} ${source} ${wanted} ${work}/src ${CORVEL_THIRD_PARTY_CACHE}/apt
                      RESULT_VARIABLE status OUTPUT_VARIABLE version ERROR_VARIABLE why
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
      file(LOCK ${CORVEL_THIRD_PARTY_CACHE}/apt.lock RELEASE)
      if(NOT status EQUAL 0)
        file(REMOVE_RECURSE ${work})
        set(CORVEL_THIRD_PARTY_ERROR "The Windows build's ${name} (Debian's source package ${source} ${wanted}) could not be had: ${why}" PARENT_SCOPE)
        return()
      endif()
      if(why)
        message(NOTICE "${why}")
      endif()
      message(NOTICE "building ${name} ${version} from Debian's source once, into ${prefix}")
      string(TIMESTAMP begun "%s")
      file(REMOVE_RECURSE ${prefix})
      cmake_language(CALL corvel_build_${name} ${work}/src ${prefix})
      file(WRITE ${prefix}/built "${source} ${version}\n")
      file(REMOVE_RECURSE ${work})
      corvel_third_party_took(${name} ${begun})
    endif()
  endif()
  string(TOUPPER ${name} upper)
  string(REPLACE "-" "_" upper ${upper})
  set(CORVEL_${upper}_PREFIX ${prefix} PARENT_SCOPE)
endfunction()
