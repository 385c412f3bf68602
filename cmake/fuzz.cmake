# Fuzz targets: one per <name>_fuzz.cpp of a folder, linked against the
# libraries that ship, its seed inputs in <folder>/corpus/<name>/.
# - With CORVEL_FUZZ (clang), each is a libFuzzer program fuzz_<name>;
#   `corvel_fuzz` builds them all and nothing else (scripts/fuzz runs them).
# - In the sanitizer build, each is a replay program fuzz_replay_<name> that
#   runs the target once on every seed input (and on what fuzzing runs kept in
#   build/fuzz-runs/<name>/corpus), as the test fuzz_<name>, label "fuzz".
if(CORVEL_FUZZ)
  add_custom_target(corvel_fuzz)
elseif(CORVEL_SANITIZE AND CORVEL_TESTS)
  set(replay_dir ${PROJECT_SOURCE_DIR}/common/tests/support/fuzz_replay)
  add_library(corvel_fuzz_replay STATIC ${replay_dir}/fuzz_replay_main.cpp)
  target_link_libraries(corvel_fuzz_replay PRIVATE corvel_flags)

  # The driver's own cases, on a target that over-reads one input: a clean
  # corpus passes; a finding and a seed corpus without inputs fail the run.
  add_executable(fuzz_replay_probe ${replay_dir}/replay_probe_fuzz.cpp)
  target_link_libraries(fuzz_replay_probe PRIVATE corvel_fuzz_replay corvel_flags)
  add_dependencies(corvel_unit_tests fuzz_replay_probe)
  foreach(case "clean_corpus fine FALSE" "finding finding TRUE" "no_seed_inputs missing TRUE")
    separate_arguments(case)
    list(GET case 0 name)
    list(GET case 1 corpus)
    list(GET case 2 fails)
    add_test(NAME fuzz_replay.${name} COMMAND fuzz_replay_probe ${replay_dir}/corpus/${corpus})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS unit WILL_FAIL ${fails})
  endforeach()
endif()

function(corvel_fuzz_targets dir)
  if(NOT TARGET corvel_fuzz AND NOT TARGET corvel_fuzz_replay)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_fuzz.cpp)
  foreach(src ${sources})
    get_filename_component(file ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${file})
    if(TARGET corvel_fuzz)
      set(program fuzz_${name})
      add_executable(${program} ${src})
      target_link_options(${program} PRIVATE -fsanitize=fuzzer)
      add_dependencies(corvel_fuzz ${program})
    else()
      set(program fuzz_replay_${name})
      add_executable(${program} ${src})
      target_link_libraries(${program} PRIVATE corvel_fuzz_replay)
      add_test(NAME fuzz_${name} COMMAND ${program} ${dir}/corpus/${name}
        ${PROJECT_SOURCE_DIR}/build/fuzz-runs/${name}/corpus)
      set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 300)
    endif()
    target_link_libraries(${program} PRIVATE ${ARGN})
  endforeach()
endfunction()
