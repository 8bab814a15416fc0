# One of the two programs, NAME, from main.cpp beside it and its core
# library opgrab_wordflip_NAME_core:
#   _opgrab_wordflip_program(NAME DESCRIPTION)
# The target is opgrab_wordflip_NAME, its file NAME, in the program's own
# binary folder whatever a parent project sets for its programs; linked
# statically as OPGRAB_WORDFLIP_STATIC says, and on Windows described by
# DESCRIPTION in its version resource.
function(_opgrab_wordflip_program name description)
  set(target opgrab_wordflip_${name})
  add_executable(${target} main.cpp)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} EXPORT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${target} PRIVATE
    opgrab_wordflip_${name}_core opgrab_wordflip_platform opgrab_wordflip_options)
  target_compile_definitions(${target} PRIVATE TOOL_VERSION="${TOOL_VERSION}")
  opgrab_wordflip_static(${target})
  opgrab_wordflip_windows_resources(${target} ${name} "${description}")
  if(OPGRAB_WORDFLIP_INSTALL)
    install(TARGETS ${target} EXPORT opgrab-wordflip-targets
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()
