# The install step of a self-contained copy, run into temporary folders: it writes the manifest
# of exactly what it laid down, installs again over its own copy, and refuses a prefix that holds
# anything else, naming the folder and laying nothing down.
# cmake -DBUILD=<build tree> -DWORK=<scratch folder> -P SelfContainedInstall.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(install_into prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} -DCMAKE_INSTALL_PREFIX=${prefix} -DTIRELO_INSTALL_SELF_CONTAINED=ON
                          -P ${BUILD}/cmake_install.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}${err}" PARENT_SCOPE)
endfunction()

function(check_manifest prefix)
  file(READ "${prefix}/.tirelo-autonome" manifest)
  set(expected "tirelo-manifeste 1\nversion ${VERSION}\nbuild ${BUILD_NUMBER}\n")
  foreach(file share/applications/org.velmo.tirelo.desktop share/icons/hicolor/scalable/apps/org.velmo.tirelo.svg
               bin/tirelo)
    file(SIZE "${prefix}/${file}" size)
    set(mode 644)
    if(file STREQUAL "bin/tirelo")
      set(mode 755)
    endif()
    string(APPEND expected "fichier ${mode} ${size} ${file}\n")
  endforeach()
  if(NOT manifest STREQUAL expected)
    message(FATAL_ERROR "manifest of ${prefix}:\n${manifest}\nexpected:\n${expected}")
  endif()
  file(GLOB_RECURSE laid RELATIVE "${prefix}" "${prefix}/*")
  list(SORT laid)
  set(listed .tirelo-autonome bin/tirelo share/applications/org.velmo.tirelo.desktop
             share/icons/hicolor/scalable/apps/org.velmo.tirelo.svg)
  if(NOT laid STREQUAL listed)
    message(FATAL_ERROR "${prefix} holds ${laid}")
  endif()
endfunction()

# A new folder, then again over its own copy.
install_into("${WORK}/neuf")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install into a new folder failed: ${out}")
endif()
check_manifest("${WORK}/neuf")
install_into("${WORK}/neuf")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install over its own copy failed: ${out}")
endif()
check_manifest("${WORK}/neuf")

# A shared prefix holding another program's files and the user's vault; then the copy above once
# something else arrived in it.
file(WRITE "${WORK}/partage/bin/autre-programme" "autre")
file(WRITE "${WORK}/partage/share/Tirelo/tirelo.sqlite" "le tirelo")
file(WRITE "${WORK}/neuf/lib/greffon.so" "greffon")
foreach(prefix partage neuf)
  file(GLOB_RECURSE before RELATIVE "${WORK}/${prefix}" "${WORK}/${prefix}/*")
  install_into("${WORK}/${prefix}")
  if(rc EQUAL 0)
    message(FATAL_ERROR "a self-contained install into ${prefix} holding other files went through")
  endif()
  string(REGEX REPLACE "[ \n]+" " " said "${out}")
  string(FIND "${said}" "Refusing a self-contained install into ${WORK}/${prefix}: that folder already holds" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the refusal does not name ${WORK}/${prefix}: ${out}")
  endif()
  file(GLOB_RECURSE after RELATIVE "${WORK}/${prefix}" "${WORK}/${prefix}/*")
  if(NOT before STREQUAL after)
    message(FATAL_ERROR "the refused install changed ${prefix}: ${before} then ${after}")
  endif()
endforeach()
file(READ "${WORK}/partage/share/Tirelo/tirelo.sqlite" vault)
if(NOT vault STREQUAL "le tirelo")
  message(FATAL_ERROR "the vault changed")
endif()
file(REMOVE_RECURSE "${WORK}")
