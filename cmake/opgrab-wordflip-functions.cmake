# Build rules for projects that use the tools, whether installed
# (find_package) or built alongside (add_subdirectory, FetchContent): both
# routes name the tools opgrab-wordflip::opgrab and opgrab-wordflip::wordflip,
# programs of the build host even when the project cross-compiles.
#
#   opgrab_add_header(OUTPUT <header> LISTING <listing> [ARRAY <name>] [TARGET <name>])
#   wordflip_add_image(OUTPUT <file> INPUT <file> [TARGET <name>])
#
# A relative OUTPUT is in the current binary folder, a relative LISTING or
# INPUT in the current source folder. An ARRAY that is given goes to opgrab
# as it is; without one, the array is named after the header's file name up
# to its first period, with each character that can't be in a C identifier
# made `_`, and `_` put before a leading digit: gen/boot-rom.h gives
# boot_rom, gen/1st.h gives _1st.
#
# Each call adds a target, built by default, that makes the output; another
# folder depends on it by that name. TARGET names it; by default it is
# opgrab_wordflip_<file name, each character made `_` as above>_<first 8 hex
# digits of the SHA-1 of the output's absolute path>, so that no two outputs
# share one: gen/boot.h gives opgrab_wordflip_boot_h_1f0c3a9e, say.

# Run as a script (cmake -DTOOL= -DINPUT= -DOUTPUT= [-DARRAY=] -P this file),
# it makes one output. The tool writes to a name of its own that is renamed
# only on success, so that a failing run fails the build every time: opgrab
# puts a header without opcodes in place and exits 1, and a generator that
# keeps a failed rule's output (Ninja) would take that header as made.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  get_filename_component(folder "${OUTPUT}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  string(RANDOM LENGTH 8 tag)
  set(partial "${OUTPUT}.${tag}.tmp")
  execute_process(COMMAND "${TOOL}" "${INPUT}" "${partial}" ${ARRAY} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${partial}")
    message(FATAL_ERROR "${TOOL} ended with status ${status}: ${OUTPUT} not made")
  endif()
  file(RENAME "${partial}" "${OUTPUT}")
  return()
endif()

include_guard(GLOBAL)
# Functions outlive the scope that included this file; a property does too.
set_property(GLOBAL PROPERTY OPGRAB_WORDFLIP_RUNNER "${CMAKE_CURRENT_LIST_FILE}")

# text with each character that can't be in a C identifier made `_`, into
# var. A character outside ASCII is one UTF-8 sequence, a lead byte and its
# continuation bytes: one `_` for all of them.
function(_opgrab_wordflip_identifier text var)
  set(lead)
  set(continuation)
  foreach(byte RANGE 128 247)
    string(ASCII ${byte} char)
    if(byte LESS 192)
      string(APPEND continuation "${char}")
    else()
      string(APPEND lead "${char}")
    endif()
  endforeach()
  string(REGEX REPLACE "[${lead}][${continuation}]*" "_" text "${text}")
  string(REGEX REPLACE "[^A-Za-z0-9_]" "_" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# The default array name for an output path (see above), into var.
function(_opgrab_wordflip_array_name output var)
  get_filename_component(name "${output}" NAME)
  string(FIND "${name}" "." period)
  if(period GREATER -1)
    string(SUBSTRING "${name}" 0 ${period} name)
  endif()
  if(name STREQUAL "")
    message(FATAL_ERROR "opgrab_add_header: no array name in \"${output}\": give one with ARRAY")
  endif()
  _opgrab_wordflip_identifier("${name}" name)
  if(name MATCHES "^[0-9]")
    string(PREPEND name "_")
  endif()
  set(${var} "${name}" PARENT_SCOPE)
endfunction()

# Checks a call's keywords: every one given has a value, the required ones
# are there, nothing else was passed.
function(_opgrab_wordflip_check_call usage)
  foreach(keyword IN LISTS ARG_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "${keyword} without a value: ${usage}")
  endforeach()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "unexpected \"${ARG_UNPARSED_ARGUMENTS}\": ${usage}")
  endif()
  foreach(keyword IN LISTS ARGN)
    if(NOT DEFINED ARG_${keyword})
      message(FATAL_ERROR "${keyword} is required: ${usage}")
    endif()
  endforeach()
endfunction()

function(_opgrab_wordflip_output tool input output target)
  get_filename_component(input "${input}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(output "${output}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  if(target STREQUAL "")
    get_filename_component(name "${output}" NAME)
    _opgrab_wordflip_identifier("${name}" name)
    string(SHA1 hash "${output}")
    string(SUBSTRING "${hash}" 0 8 hash)
    set(target opgrab_wordflip_${name}_${hash})
  endif()
  if(TARGET "${target}")
    get_property(made TARGET "${target}" PROPERTY OPGRAB_WORDFLIP_OUTPUT)
    if("${made}" STREQUAL "${output}")
      message(FATAL_ERROR "${output} is made by an earlier call already")
    endif()
    message(FATAL_ERROR "target ${target} exists already: choose another TARGET")
  endif()
  get_property(runner GLOBAL PROPERTY OPGRAB_WORDFLIP_RUNNER)
  # The tool's target in DEPENDS orders the builds and remakes the output
  # when the tool changes.
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DTOOL=$<TARGET_FILE:${tool}>" "-DINPUT=${input}"
            "-DOUTPUT=${output}" ${ARGN} -P "${runner}"
    DEPENDS "${input}" ${tool} "${runner}"
    COMMENT "Generating ${output}"
    VERBATIM)
  add_custom_target("${target}" ALL DEPENDS "${output}")
  set_property(TARGET "${target}" PROPERTY OPGRAB_WORDFLIP_OUTPUT "${output}")
endfunction()

function(opgrab_add_header)
  set(usage "opgrab_add_header(OUTPUT <header> LISTING <listing> [ARRAY <name>] [TARGET <name>])")
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "OUTPUT;LISTING;ARRAY;TARGET" "")
  _opgrab_wordflip_check_call("${usage}" OUTPUT LISTING)
  # Whether ARRAY was given, not what it says: N, off or 0 are names too.
  if(NOT DEFINED ARG_ARRAY)
    _opgrab_wordflip_array_name("${ARG_OUTPUT}" ARG_ARRAY)
  endif()
  _opgrab_wordflip_output(opgrab-wordflip::opgrab "${ARG_LISTING}" "${ARG_OUTPUT}"
                          "${ARG_TARGET}" "-DARRAY=${ARG_ARRAY}")
endfunction()

function(wordflip_add_image)
  set(usage "wordflip_add_image(OUTPUT <file> INPUT <file> [TARGET <name>])")
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "OUTPUT;INPUT;TARGET" "")
  _opgrab_wordflip_check_call("${usage}" OUTPUT INPUT)
  _opgrab_wordflip_output(opgrab-wordflip::wordflip "${ARG_INPUT}" "${ARG_OUTPUT}"
                          "${ARG_TARGET}")
endfunction()
