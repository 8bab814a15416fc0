# The Windows programs carry what Windows software carries: an application
# manifest (long paths where Windows allows them, the Windows versions they
# were made for, no elevation) and a version resource that Explorer and the
# installers show. Both compiled by windres, in the MinGW build only.
if(MINGW)
  enable_language(RC)
endif()

# opgrab_wordflip_windows_resources(TARGET NAME DESCRIPTION): the resources
# of the program TARGET, whose file is NAME.exe.
function(opgrab_wordflip_windows_resources target name description)
  if(NOT MINGW)
    return()
  endif()
  set(NAME ${name})
  set(DESCRIPTION ${description})
  set(MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest)
  set(rc ${PROJECT_BINARY_DIR}/packaging/windows/${name}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # For the test that reads the resources back.
  set_property(TARGET ${target} PROPERTY OPGRAB_WORDFLIP_FILE_DESCRIPTION "${description}")
  # windres reads the manifest itself: a changed manifest rebuilds the .rc.
  set_property(SOURCE ${rc} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${MANIFEST})
endfunction()
