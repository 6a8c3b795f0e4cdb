# The layers of the core and of the application: one static library per folder, each defined after
# the layers it uses, so the links cannot form a cycle. Before a folder compiles, CheckLayers.cmake
# checks that its files include only its own headers and those of the layers it uses (directly or
# through them): an include against the order fails the build.

set(TIRELO_LAYER_CHECK ${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/layers)

# The library of a folder: tirelo_core_<folder> in the core, tirelo_<folder> in the application.
function(tirelo_layer_target tree folder out)
  if(tree STREQUAL "TireloCore")
    set(${out} tirelo_core_${folder} PARENT_SCOPE)
  else()
    set(${out} tirelo_${folder} PARENT_SCOPE)
  endif()
endfunction()

# tirelo_layer(<tree> <folder> [USES <layer>...] SOURCES <file>... [EXTRA <file>...]
#              [PUBLIC <lib>...] [PRIVATE <lib>...])
# Defines the library of <tree>/<folder>. USES names folders of the same tree, or TireloCore for the
# whole core. SOURCES lists every file of the folder (headers, sources, resource lists), relative to
# it; EXTRA adds inputs from elsewhere (generated sources).
function(tirelo_layer tree folder)
  cmake_parse_arguments(ARG "" "" "USES;SOURCES;EXTRA;PUBLIC;PRIVATE" ${ARGN})
  tirelo_layer_target(${tree} ${folder} target)
  set(path ${tree}/${folder})
  set(allowed ${path})
  set(uses "")
  foreach(layer IN LISTS ARG_USES)
    if(layer STREQUAL "TireloCore")
      set(used tirelo_core)
    else()
      tirelo_layer_target(${tree} ${layer} used)
    endif()
    get_property(below GLOBAL PROPERTY TIRELO_LAYER_ALLOWED_${used})
    if(NOT below)
      message(FATAL_ERROR "Layer ${path} uses ${layer}, which is not defined before it")
    endif()
    list(APPEND allowed ${below})
    list(APPEND uses ${used})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY TIRELO_LAYER_ALLOWED_${target} ${allowed})

  set(rule "${allowed}")
  list(REMOVE_ITEM rule ${path})
  list(JOIN rule "," rule)
  set(rule "${path}:${rule}")
  set_property(GLOBAL APPEND PROPERTY TIRELO_LAYER_RULES_${tree} "${rule}")
  set_property(GLOBAL APPEND PROPERTY TIRELO_LAYERS_${tree} ${folder})

  set(dir ${PROJECT_SOURCE_DIR}/${path})
  list(TRANSFORM ARG_SOURCES PREPEND ${dir}/)
  # A file left out of the list would be neither built nor checked.
  file(GLOB_RECURSE present ${dir}/*.h ${dir}/*.cpp ${dir}/*.qrc)
  list(REMOVE_ITEM present ${ARG_SOURCES})
  if(present)
    list(TRANSFORM present REPLACE "^${dir}/" "")
    list(JOIN present ", " present)
    file(RELATIVE_PATH listFile ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_FILE})
    message(FATAL_ERROR "Files of ${path} missing from the SOURCES of ${target} in ${listFile}: ${present}")
  endif()

  set(stamp ${CMAKE_BINARY_DIR}/layers/${target}.checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DRULES=${rule} -DSTAMP=${stamp}
            -P ${TIRELO_LAYER_CHECK}
    DEPENDS ${ARG_SOURCES} ${TIRELO_LAYER_CHECK}
    COMMENT "Checking the includes of ${path}"
    VERBATIM)

  add_library(${target} STATIC ${ARG_SOURCES} ${ARG_EXTRA} ${stamp})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC tirelo_hardening ${uses} ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()
