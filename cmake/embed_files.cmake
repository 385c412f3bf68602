# Files of the tree compiled into a program as a read-only table.
#   corvel_embed_files(<library> NAMESPACE <ns> FILES <file>... [INLINE])
# makes a static library with the header "<library>.h" declaring
#   <ns>::embedded_file(std::string_view name) -> std::optional<std::string_view>
# where the name is the file's name without its folder. With INLINE, every
# HTML file gets the style sheets and scripts it links from its own folder
# written into it, so that it is one self-contained document.
set(CORVEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_generate.cmake)

function(corvel_embed_files library)
  cmake_parse_arguments(EMBED "INLINE" "NAMESPACE" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/${library})
  set(source ${out_dir}/${library}.cpp)
  set(header ${out_dir}/${library}.h)
  set(inputs)
  foreach(file ${EMBED_FILES})
    get_filename_component(abs ${file} ABSOLUTE)
    list(APPEND inputs ${abs})
  endforeach()
  # Linked style sheets and scripts are inputs too.
  get_filename_component(first_dir "${inputs}" DIRECTORY)
  file(GLOB linked CONFIGURE_DEPENDS ${first_dir}/*.css ${first_dir}/*.js)
  string(REPLACE ";" "|" file_arg "${inputs}")
  add_custom_command(
    OUTPUT ${source} ${header}
    COMMAND ${CMAKE_COMMAND} -DOUT_DIR=${out_dir} -DLIBRARY=${library} -DNAMESPACE=${EMBED_NAMESPACE}
      -DFILES=${file_arg} -DINLINE=${EMBED_INLINE} -P ${CORVEL_EMBED_SCRIPT}
    DEPENDS ${inputs} ${linked} ${CORVEL_EMBED_SCRIPT}
    COMMENT "Embedding ${library}"
    VERBATIM)
  add_library(${library} STATIC ${source})
  target_include_directories(${library} PUBLIC ${out_dir})
endfunction()
