# The POSIX build: the stand-in platform and the executable bound to it.
include(GNUInstallDirs)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# Nothing of the C++ library is used; keep it out of the imports.
add_link_options(-Wl,--as-needed)
# Hardened as Debian's packages are: the stack protector, the C library's
# checked string and memory functions (which need the optimizer, absent
# from a Debug build), and the relocations read-only once resolved.
add_compile_options(-fstack-protector-strong $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro)
# Each object's headers, code and constants in one mapping, and its data in
# another: two mappings an object rather than four, which every run maps,
# faults in and unmaps again (about 4% of a run of 10 records, measured
# beside its peer, whose one program is all it loads).
add_link_options(-Wl,-z,noseparate-code)
# Bound now, as the process starts, where that costs the start next to
# nothing: kernel32 imports nothing, the program a few functions (about
# 1,100 instructions).  The session library stays bound lazily: its
# forty-odd imports, each looked up through every loaded object, would
# cost every run about 16,000 instructions, a tenth of a terminal login's
# run, though a run calls few of them.
function(rovandel_bind_now target)
  target_link_options(${target} PRIVATE LINKER:-z,now)
endfunction()
# Linked against an older C library's root (platform/posix/sysroot.sh, as
# the release does), its start files and libraries come first, before the
# compiler's own search of this machine's.
if(CMAKE_SYSROOT)
  add_link_options(-B${CMAKE_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}
    -L${CMAKE_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}
    -L${CMAKE_SYSROOT}/lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()

set(POSIX_DIR ${CMAKE_CURRENT_SOURCE_DIR}/platform/posix)
# The libraries' folder under the prefix: lib, or lib64 for an RPM (its
# %{_libdir}).
set(ROVANDEL_LIBDIR lib CACHE STRING "The libraries' folder under the prefix, lib or lib64")

# A shared library exporting only what its version script names.
function(rovandel_exports target map)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# The platform's libraries have no constructors or destructors, so they go
# without the compiler's start files, whose weak references would be looked
# up in vain through every library as each process starts.
function(rovandel_bare target)
  target_link_options(${target} PRIVATE -nostartfiles)
endfunction()

add_library(kernel32 SHARED ${POSIX_DIR}/kernel32.cpp)
target_include_directories(kernel32 PUBLIC ${POSIX_DIR})
rovandel_exports(kernel32 ${POSIX_DIR}/kernel32.map)
rovandel_bare(kernel32)
rovandel_bind_now(kernel32)
# It needs nothing of the C library, but names it, as a library of the
# system's is expected to (the packages' checkers look for it).
target_link_options(kernel32 PRIVATE LINKER:--push-state,--no-as-needed,-lc,--pop-state)

# The session library's code, built once for the shipped library and for
# the tests, which reach its internal entries.
add_library(wtsapi32_objects OBJECT ${POSIX_DIR}/wtsapi32.cpp ${POSIX_DIR}/login.cpp
  ${POSIX_DIR}/records.cpp ${POSIX_DIR}/process.cpp ${POSIX_DIR}/peers.cpp
  ${POSIX_DIR}/multiplexers.cpp ${POSIX_DIR}/tmux.cpp ${POSIX_DIR}/desktops.cpp ${POSIX_DIR}/gnome.cpp
  ${POSIX_DIR}/hostfield.cpp ${POSIX_DIR}/logind.cpp ${POSIX_DIR}/text.cpp ${POSIX_DIR}/growing.cpp
  ${POSIX_DIR}/recordstep.cpp ${POSIX_DIR}/windowstep.cpp ${POSIX_DIR}/sessionstep.cpp
  ${POSIX_DIR}/desktopstep.cpp ${POSIX_DIR}/cgroups.cpp ${POSIX_DIR}/viewers.cpp
  ${POSIX_DIR}/xserver.cpp ${POSIX_DIR}/xrdp.cpp ${POSIX_DIR}/tunnels.cpp ${POSIX_DIR}/vnc.cpp
  ${POSIX_DIR}/x2go.cpp)
set_target_properties(wtsapi32_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(wtsapi32_objects PUBLIC ${POSIX_DIR})

add_library(wtsapi32 SHARED $<TARGET_OBJECTS:wtsapi32_objects>)
# dlopen is the C library's own from glibc 2.34 on, libdl's before.
target_link_libraries(wtsapi32 PRIVATE kernel32 ${CMAKE_DL_LIBS})
# Linked with the run path it is installed with, so that installing it
# changes nothing in it.
set_target_properties(wtsapi32 PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
rovandel_exports(wtsapi32 ${POSIX_DIR}/wtsapi32.map)
rovandel_bare(wtsapi32)

# The runtime's two text writers, linked into the program.
add_library(posixcrt STATIC ${POSIX_DIR}/crt.cpp)
target_link_libraries(posixcrt PUBLIC kernel32)

# The runtime's start-up, which calls the program's wmain.  The program is
# linked twice from the same objects: once for the build tree, whose copies
# (the program with its two libraries, in any folder) find the libraries
# beside it, and once to be installed, finding them in its library folder.
# Each has that one folder as its run path: the loader looks in each
# folder of a run path, and in a dozen machine-specific folders under it,
# for the C library before it looks in its own cache.
add_library(rovandel_objects OBJECT ${ROVANDEL_SOURCES} ${POSIX_DIR}/entry.cpp)
target_link_libraries(rovandel_objects PRIVATE posixcrt)
add_executable(rovandel $<TARGET_OBJECTS:rovandel_objects>)
add_executable(rovandel_installed $<TARGET_OBJECTS:rovandel_objects>)
set_target_properties(rovandel_installed PROPERTIES OUTPUT_NAME rovandel
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/installed/${CMAKE_INSTALL_BINDIR})
foreach(program rovandel rovandel_installed)
  # The C library comes first among the program's libraries, so that its
  # own symbols, looked up as every process starts, are found without
  # searching the platform's libraries first.  (The sanitizers' runtime
  # must come first instead.)
  if(NOT ROVANDEL_SANITIZE)
    target_link_options(${program} PRIVATE LINKER:--push-state,--no-as-needed,-lc,--pop-state)
  endif()
  target_link_libraries(${program} PRIVATE posixcrt wtsapi32 kernel32)
  rovandel_bind_now(${program})
endforeach()
set_target_properties(rovandel PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
set_target_properties(rovandel_installed PROPERTIES BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN/../${ROVANDEL_LIBDIR}/rovandel")

# The man page, with the project's version.
configure_file(rovandel.1 ${CMAKE_BINARY_DIR}/rovandel.1 @ONLY)

install(TARGETS rovandel_installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Private to the program: kept out of the shared library folder itself.
install(TARGETS wtsapi32 kernel32 LIBRARY DESTINATION ${ROVANDEL_LIBDIR}/rovandel)
option(ROVANDEL_PACKAGES "Install as the Linux packages have it, and make them (cpack -G DEB, cpack -G RPM)" OFF)
if(NOT ROVANDEL_PACKAGES)
  install(FILES ${CMAKE_BINARY_DIR}/rovandel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  include(${POSIX_DIR}/package.cmake)
endif()

if(ROVANDEL_TESTS OR ROVANDEL_FUZZ)
  enable_testing()
endif()
if(ROVANDEL_TESTS)
  add_subdirectory(tests)
endif()
if(ROVANDEL_FUZZ)
  add_subdirectory(tests/fuzz)
endif()
