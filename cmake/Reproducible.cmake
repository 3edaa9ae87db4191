# What a MinGW build of landu.exe needs so that the same commit, built in any
# folder at any time, gives the same bytes (scripts/package.sh, README
# "Building the installer"):
# - no build folder in the binary: -ffile-prefix-map (which includes
#   -fmacro-prefix-map, for __FILE__, and -fdebug-prefix-map) turns the
#   source and build folders into fixed names; the last matching map wins, so
#   a build folder inside the sources is named by the second one;
# - the PE header's time stamp: ld takes SOURCE_DATE_EPOCH from the
#   environment of the link (scripts/package.sh sets it to the commit's date);
#   without it ld writes the time of the link;
# - no __DATE__, __TIME__ or __TIMESTAMP__ anywhere (the compiler's warning is
#   an error, so a new one fails the build);
# - the link order is the order of the source lists; file(GLOB) sorts.
if(WIN32 AND NOT MSVC)
  add_compile_options(
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/
    -Werror=date-time)
endif()

# Every program's link map beside it (landu.exe.map): the list of what the
# linker took from which library, from which installer/notices.py writes the
# third-party notices of landu.exe (scripts/package.sh). The map is not part
# of the program; its bytes are the same with or without it.
if(WIN32 AND NOT MSVC)
  add_link_options(-Wl,-Map=$<TARGET_FILE:$<TARGET_PROPERTY:NAME>>.map)
endif()
