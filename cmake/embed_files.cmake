# Files of the tree compiled into a program as a read-only table.
#   corvel_embed_files(<library> NAMESPACE <ns> FUNCTION <function> FILES <file>...
#                      [PREFIX <text>] [INLINE] [BROTLI])
# makes a static library with the header "<library>.h" declaring
#   std::span<const corvel::EmbeddedFile> <ns>::<function>();
# one entry per file, keyed by PREFIX and the file's name without its folder.
# With INLINE, every HTML file gets the style sheets and scripts it links from
# its own folder written into it, so that it is one self-contained document.
# With BROTLI, each entry holds one Brotli stream of the file (quality 11,
# 22-bit window) in place of its bytes.
set(CORVEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_generate.cmake)

function(corvel_embed_files library)
  cmake_parse_arguments(EMBED "INLINE;BROTLI" "NAMESPACE;FUNCTION;PREFIX" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/${library})
  set(source ${out_dir}/${library}.cpp)
  set(header ${out_dir}/${library}.h)
  set(inputs)
  set(linked)
  foreach(file ${EMBED_FILES})
    get_filename_component(abs ${file} ABSOLUTE)
    list(APPEND inputs ${abs})
    if(EMBED_INLINE AND abs MATCHES "\\.html$")
      # Linked style sheets and scripts are inputs too.
      get_filename_component(dir ${abs} DIRECTORY)
      file(GLOB beside CONFIGURE_DEPENDS ${dir}/*.css ${dir}/*.js)
      list(APPEND linked ${beside})
    endif()
  endforeach()
  set(brotli_tool "")
  if(EMBED_BROTLI)
    find_program(CORVEL_BROTLI_TOOL brotli REQUIRED)
    set(brotli_tool ${CORVEL_BROTLI_TOOL})
  endif()
  string(REPLACE ";" "|" file_arg "${inputs}")
  add_custom_command(
    OUTPUT ${source} ${header}
    COMMAND ${CMAKE_COMMAND} -DOUT_DIR=${out_dir} -DLIBRARY=${library} -DNAMESPACE=${EMBED_NAMESPACE}
      -DFUNCTION=${EMBED_FUNCTION} -DPREFIX=${EMBED_PREFIX} -DFILES=${file_arg} -DINLINE=${EMBED_INLINE}
      -DBROTLI=${brotli_tool} -P ${CORVEL_EMBED_SCRIPT}
    DEPENDS ${inputs} ${linked} ${CORVEL_EMBED_SCRIPT}
    COMMENT "Embedding ${library}"
    VERBATIM)
  add_library(${library} STATIC ${source})
  target_include_directories(${library} PUBLIC ${out_dir})
  target_link_libraries(${library} PUBLIC corvel_common)
endfunction()
