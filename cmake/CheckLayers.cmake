# Checks folders against their layers: each folder may include only its own headers and those of
# the folders it is allowed to use, and nothing else of the project (the core nothing of the
# application, neither anything of the tests or the benchmarks).
#
#   cmake -DROOT=<the project's root> -DRULES=<rules> [-DSTAMP=<file>] -P CheckLayers.cmake
#
# RULES holds one rule per folder, separated by "|": "<folder>:<allowed>,<allowed>,...", each a
# path from ROOT (TireloCore/crypto, Tirelo/views); an allowed path covers every folder below it
# (TireloCore: the whole core). STAMP is written when every file passes, so a build step can
# depend on it.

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
  string(REGEX MATCH "^([A-Za-z0-9_/]+):(.*)$" matched "${rule}")
  if(NOT matched)
    message(FATAL_ERROR "CheckLayers: malformed rule '${rule}'")
  endif()
  set(folder "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" allowed "${CMAKE_MATCH_2}")
  list(PREPEND allowed "${folder}")
  list(JOIN allowed ", " allowedText)
  if(NOT IS_DIRECTORY "${ROOT}/${folder}")
    message(FATAL_ERROR "CheckLayers: no folder ${folder} under ${ROOT}")
  endif()

  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.hpp"
       "${ROOT}/${folder}/*.cpp")
  list(SORT files)
  foreach(file IN LISTS files)
    file(STRINGS "${ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "[\"<]([^\">]+)[\">]" ignored "${line}")
      set(target "${CMAKE_MATCH_1}")
      if(NOT target MATCHES "^(TireloCore|Tirelo|tests|bench|fuzz)/")
        continue()
      endif()
      set(permitted FALSE)
      foreach(path IN LISTS allowed)
        string(FIND "${target}" "${path}/" at)
        if(at EQUAL 0)
          set(permitted TRUE)
          break()
        endif()
      endforeach()
      if(NOT permitted)
        string(APPEND violations "\n  ${file} includes ${target}: ${folder} may use only ${allowedText}")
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
