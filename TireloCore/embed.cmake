# Data files compiled into the core. Each file becomes a generated .cpp that defines
# `std::string_view tirelo::embedded::<symbol>()` over the file's exact bytes.
#
# Included by CMakeLists.txt it declares the generation steps; run with `cmake -P` it writes
# one generated source (INPUT, OUTPUT, SYMBOL).

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  get_filename_component(inputName "${INPUT}" NAME)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  # Sixteen bytes a line keeps the generated file readable in a diff or a debugger.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${inputName}; do not edit.\n"
    "#include <string_view>\n\n"
    "namespace tirelo::embedded {\n"
    "namespace {\n"
    "const unsigned char data[${size} + 1] = {\n    ${bytes}0x00};\n"
    "}  // namespace\n\n"
    "std::string_view ${SYMBOL}() { return {reinterpret_cast<const char*>(data), ${size}}; }\n\n"
    "}  // namespace tirelo::embedded\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

function(tirelo_embed symbol input)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    DEPENDS ${input} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  target_sources(tirelo_core_generators PRIVATE ${output})
endfunction()

file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/embedded)
tirelo_embed(frenchWordListText ${CMAKE_CURRENT_SOURCE_DIR}/generators/data/diceware-fr-alt.txt)
tirelo_embed(frenchWordListLicence ${CMAKE_CURRENT_SOURCE_DIR}/generators/data/diceware-fr-alt.LICENCE)
