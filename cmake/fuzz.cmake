# libFuzzer targets: one per <name>_fuzz.cpp of a folder, linked against the
# libraries that ship; `corvel_fuzz` builds them all and nothing else.
add_custom_target(corvel_fuzz)

function(corvel_fuzz_targets dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_fuzz.cpp)
  foreach(src ${sources})
    get_filename_component(file ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${file})
    add_executable(fuzz_${name} ${src})
    target_link_libraries(fuzz_${name} PRIVATE ${ARGN})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(corvel_fuzz fuzz_${name})
  endforeach()
endfunction()
