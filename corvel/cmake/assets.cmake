# The page folder, each file compressed with brotli (22-bit window) into a
# generated read-only table linked into the shell. app.js takes the settings
# of the build first; index.html's places take this run's when served.
if(WIN32)
  return()
endif()

set(corvel_ui_dir ${CMAKE_CURRENT_LIST_DIR}/../ui)
set(corvel_assets_dir ${CMAKE_CURRENT_BINARY_DIR}/assets)
file(GLOB corvel_ui_files CONFIGURE_DEPENDS ${corvel_ui_dir}/*)
list(SORT corvel_ui_files)

set(corvel_asset_sources "")
foreach(file ${corvel_ui_files})
  get_filename_component(name ${file} NAME)
  if(name MATCHES "\\.(html|js)$")
    configure_file(${file} ${corvel_assets_dir}/page/${name} @ONLY)
    list(APPEND corvel_asset_sources ${corvel_assets_dir}/page/${name})
  else()
    list(APPEND corvel_asset_sources ${file})
  endif()
endforeach()
corvel_embed_files(corvel_shell_page_table NAMESPACE corvel::shell FUNCTION embedded_assets PREFIX /
  BROTLI FILES ${corvel_asset_sources})

# The application icon, embedded as it is (PNG).
corvel_embed_files(corvel_shell_icon_table NAMESPACE corvel::shell FUNCTION icon_files PREFIX /
  FILES ${CMAKE_CURRENT_LIST_DIR}/../icons/32x32.png)

file(GLOB corvel_assets_code CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../src/assets/*.cpp)
add_library(corvel_shell_assets STATIC ${corvel_assets_code})
corvel_shell_exports(corvel_shell_assets PUBLIC assets)
target_link_libraries(corvel_shell_assets PUBLIC corvel_common corvel_shell_page_table corvel_shell_icon_table
  PRIVATE PkgConfig::BROTLIDEC)
# The files as served, for the tests' round trip.
set(CORVEL_PAGE_FILES ${corvel_asset_sources})
