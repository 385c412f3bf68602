# The settings of the build as a generated header of compiled-in defaults.
set(settings_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/src/core/build_settings.h.in
  ${settings_dir}/core/build_settings.h @ONLY)
add_library(corvel_settings INTERFACE)
target_include_directories(corvel_settings INTERFACE ${settings_dir})
