# -DOPGRAB_WORDFLIP_STATIC=ON links the programs statically, C and C++
# runtimes included: a program that runs on any Linux of its processor, and
# starts in about half the time, with no shared libraries to load and
# relocate. glibc allows it here: the tools use no name service, no dlopen
# and no locale. Debian's package stays dynamically linked (cmake/Debian.cmake).
option(OPGRAB_WORDFLIP_STATIC "Link the programs statically (portable Linux tarballs)" OFF)

# opgrab_wordflip_static(TARGET): links the program TARGET as the option says.
function(opgrab_wordflip_static target)
  if(OPGRAB_WORDFLIP_STATIC)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
