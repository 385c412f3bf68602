# The page folder, each file compressed with brotli (22-bit window) into a
# generated read-only table linked into the shell. app.js takes the settings
# of the build first; index.html's places take this run's when served.
if(WIN32)
  return()
endif()
find_program(BROTLI_TOOL brotli REQUIRED)

set(corvel_ui_dir ${CMAKE_CURRENT_LIST_DIR}/../ui)
set(corvel_assets_dir ${CMAKE_CURRENT_BINARY_DIR}/assets)
file(GLOB corvel_ui_files CONFIGURE_DEPENDS ${corvel_ui_dir}/*)
list(SORT corvel_ui_files)

set(corvel_asset_pairs "")
set(corvel_asset_streams "")
foreach(file ${corvel_ui_files})
  get_filename_component(name ${file} NAME)
  if(name MATCHES "\\.(html|js)$")
    configure_file(${file} ${corvel_assets_dir}/page/${name} @ONLY)
    set(source ${corvel_assets_dir}/page/${name})
  else()
    set(source ${file})
  endif()
  set(stream ${corvel_assets_dir}/br/${name}.br)
  add_custom_command(OUTPUT ${stream}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${corvel_assets_dir}/br
    COMMAND ${BROTLI_TOOL} --force --quality=11 --lgwin=22 --output=${stream} ${source}
    DEPENDS ${source} VERBATIM)
  list(APPEND corvel_asset_pairs "/${name}=${stream}")
  list(APPEND corvel_asset_streams ${stream})
  list(APPEND corvel_asset_sources ${source})
endforeach()

set(corvel_asset_table ${corvel_assets_dir}/asset_table.cpp)
add_custom_command(OUTPUT ${corvel_asset_table}
  COMMAND ${CMAKE_COMMAND} "-DPAIRS=${corvel_asset_pairs}" -DOUTPUT=${corvel_asset_table}
    -DFUNCTION=embedded_assets -DHEADER=embedded_assets.h
    -P ${CMAKE_CURRENT_LIST_DIR}/embed_files.script
  DEPENDS ${corvel_asset_streams} ${CMAKE_CURRENT_LIST_DIR}/embed_files.script VERBATIM)

# The application icon, embedded as it is (PNG).
set(corvel_icon_table ${corvel_assets_dir}/icon_table.cpp)
set(corvel_icon ${CMAKE_CURRENT_LIST_DIR}/../icons/32x32.png)
add_custom_command(OUTPUT ${corvel_icon_table}
  COMMAND ${CMAKE_COMMAND} "-DPAIRS=/32x32.png=${corvel_icon}" -DOUTPUT=${corvel_icon_table}
    -DFUNCTION=icon_files -DHEADER=icon_files.h -P ${CMAKE_CURRENT_LIST_DIR}/embed_files.script
  DEPENDS ${corvel_icon} ${CMAKE_CURRENT_LIST_DIR}/embed_files.script VERBATIM)

file(GLOB corvel_assets_code CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../src/assets/*.cpp)
add_library(corvel_shell_assets STATIC ${corvel_assets_code} ${corvel_asset_table}
  ${corvel_icon_table})
corvel_shell_exports(corvel_shell_assets PUBLIC assets)
target_link_libraries(corvel_shell_assets PUBLIC corvel_common PRIVATE PkgConfig::BROTLIDEC)
# The files as served, for the tests' round trip.
set(CORVEL_PAGE_FILES ${corvel_asset_sources})
