# Checks the core's folders against their layers: each folder may include only its own headers
# and those of the folders it is allowed to use, and nothing of the application, the tests or the
# benchmarks.
#
#   cmake -DROOT=<folder holding TireloCore> -DRULES=<rules> [-DSTAMP=<file>] -P CheckLayers.cmake
#
# RULES holds one rule per folder, separated by "|": "<folder>:<allowed>,<allowed>,...". STAMP is
# written when every file passes, so a build step can depend on it.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT DEFINED RULES)
  message(FATAL_ERROR "CheckLayers: ROOT and RULES are required")
endif()
if(STAMP)
  file(REMOVE "${STAMP}")
endif()

string(REPLACE "|" ";" rules "${RULES}")
set(violations "")
foreach(rule IN LISTS rules)
  string(REGEX MATCH "^([A-Za-z0-9_]+):(.*)$" matched "${rule}")
  if(NOT matched)
    message(FATAL_ERROR "CheckLayers: malformed rule '${rule}'")
  endif()
  set(folder "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" allowed "${CMAKE_MATCH_2}")
  list(APPEND allowed "${folder}")
  if(NOT IS_DIRECTORY "${ROOT}/TireloCore/${folder}")
    message(FATAL_ERROR "CheckLayers: no folder TireloCore/${folder} under ${ROOT}")
  endif()

  file(GLOB_RECURSE files RELATIVE "${ROOT}/TireloCore" "${ROOT}/TireloCore/${folder}/*.h"
       "${ROOT}/TireloCore/${folder}/*.hpp" "${ROOT}/TireloCore/${folder}/*.cpp")
  list(SORT files)
  foreach(file IN LISTS files)
    file(STRINGS "${ROOT}/TireloCore/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "[\"<]([^\">]+)[\">]" ignored "${line}")
      set(target "${CMAKE_MATCH_1}")
      if(target MATCHES "^(Tirelo|tests|bench)/")
        string(APPEND violations "\n  ${file} includes ${target}: the core uses nothing outside TireloCore")
      elseif(target MATCHES "^TireloCore/([^/]+)/")
        set(used "${CMAKE_MATCH_1}")
        if(NOT used IN_LIST allowed)
          list(JOIN allowed ", " allowedText)
          string(APPEND violations
                 "\n  ${file} includes ${target}: ${folder} may use only ${allowedText}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the layer order:${violations}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
