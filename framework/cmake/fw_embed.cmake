# Embedding files into a target at build time (the tool is tools/fw_embed.cpp).
#
# fw_embed_assets(<target> SYMBOL <ns::name> [COMPRESS BROTLI|NONE] [BASE_DIR <dir>]
#                 FILES <file>...)
#   Adds `fw::AssetTable ns::name()` to <target>, declared in the generated header
#   "<name>.hpp". Each file's asset path is "/" followed by its path below BASE_DIR (the
#   current source directory by default). Files are stored Brotli-compressed unless
#   COMPRESS NONE is given; either way the asset scheme serves them decoded.
#
# fw_embed_text(<target> SYMBOL <ns::name> FILE <file>)
#   Adds `std::string_view ns::name()`, the file's bytes unchanged (scripts, for example),
#   declared in the generated header "<name>.hpp".
#
# The generated header's folder is added to <target>'s include path (PUBLIC). A target with
# assets links fw itself (the header includes "fw/assets.hpp").

function(_fw_embed_paths symbol out_dir out_hpp out_cpp)
  string(REGEX REPLACE "^.*::" "" name "${symbol}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/fw_embed)
  set(${out_dir} ${dir} PARENT_SCOPE)
  set(${out_hpp} ${dir}/${name}.hpp PARENT_SCOPE)
  set(${out_cpp} ${dir}/${name}.cpp PARENT_SCOPE)
endfunction()

function(fw_embed_assets target)
  cmake_parse_arguments(ARG "" "SYMBOL;COMPRESS;BASE_DIR" "FILES" ${ARGN})
  if(NOT ARG_SYMBOL OR NOT ARG_FILES)
    message(FATAL_ERROR "fw_embed_assets: SYMBOL and FILES are required")
  endif()
  if(NOT ARG_BASE_DIR)
    set(ARG_BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  get_filename_component(base "${ARG_BASE_DIR}" ABSOLUTE)
  if(NOT ARG_COMPRESS OR ARG_COMPRESS STREQUAL "BROTLI")
    set(compress brotli)
  elseif(ARG_COMPRESS STREQUAL "NONE")
    set(compress none)
  else()
    message(FATAL_ERROR "fw_embed_assets: COMPRESS is BROTLI or NONE")
  endif()
  set(entries)
  set(deps)
  foreach(f ${ARG_FILES})
    get_filename_component(abs "${f}" ABSOLUTE)
    file(RELATIVE_PATH rel "${base}" "${abs}")
    if(rel MATCHES "^\\.\\./")
      message(FATAL_ERROR "fw_embed_assets: ${f} is not below ${base}")
    endif()
    list(APPEND entries "/${rel}=${abs}")
    list(APPEND deps "${abs}")
  endforeach()
  _fw_embed_paths(${ARG_SYMBOL} dir hpp cpp)
  add_custom_command(
    OUTPUT ${hpp} ${cpp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND fw_embed_tool assets --symbol ${ARG_SYMBOL} --header ${hpp} --source ${cpp}
            --compress ${compress} ${entries}
    DEPENDS fw_embed_tool ${deps}
    COMMENT "Embedding assets ${ARG_SYMBOL}"
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp} ${hpp})
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

function(fw_embed_text target)
  cmake_parse_arguments(ARG "" "SYMBOL;FILE" "" ${ARGN})
  if(NOT ARG_SYMBOL OR NOT ARG_FILE)
    message(FATAL_ERROR "fw_embed_text: SYMBOL and FILE are required")
  endif()
  get_filename_component(abs "${ARG_FILE}" ABSOLUTE)
  _fw_embed_paths(${ARG_SYMBOL} dir hpp cpp)
  add_custom_command(
    OUTPUT ${hpp} ${cpp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND fw_embed_tool text --symbol ${ARG_SYMBOL} --header ${hpp} --source ${cpp} ${abs}
    DEPENDS fw_embed_tool ${abs}
    COMMENT "Embedding ${ARG_FILE} as ${ARG_SYMBOL}"
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp} ${hpp})
  target_include_directories(${target} PUBLIC ${dir})
endfunction()
