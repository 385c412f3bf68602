# Warnings (and, on request, sanitizers) for the project's own targets.
add_library(corvel_flags INTERFACE)
target_compile_options(corvel_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
if(CORVEL_SANITIZE)
  target_compile_options(corvel_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(corvel_flags INTERFACE -fsanitize=address,undefined)
endif()
if(WIN32)
  target_link_options(corvel_flags INTERFACE -static)
endif()
