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

# kernel32's code, built once for the shipped library and its link-only
# copies.
add_library(kernel32_objects OBJECT ${POSIX_DIR}/kernel32.cpp)
set_target_properties(kernel32_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(kernel32_objects PUBLIC ${POSIX_DIR})
# rovandel_kernel32(TARGET): the last-error library, built as shipped.
function(rovandel_kernel32 target)
  add_library(${target} SHARED $<TARGET_OBJECTS:kernel32_objects>)
  target_include_directories(${target} PUBLIC ${POSIX_DIR})
  rovandel_exports(${target} ${POSIX_DIR}/kernel32.map)
  rovandel_bare(${target})
  rovandel_bind_now(${target})
  # It needs nothing of the C library, but names it, as a library of the
  # system's is expected to (the packages' checkers look for it).
  target_link_options(${target} PRIVATE LINKER:--push-state,--no-as-needed,-lc,--pop-state)
endfunction()
rovandel_kernel32(kernel32)

# The session library's code, built once for the shipped library, its
# link-only copies and the tests, which reach its internal entries.
add_library(wtsapi32_objects OBJECT ${POSIX_DIR}/wtsapi32.cpp ${POSIX_DIR}/login.cpp
  ${POSIX_DIR}/records.cpp ${POSIX_DIR}/process.cpp ${POSIX_DIR}/lineage.cpp
  ${POSIX_DIR}/peers.cpp
  ${POSIX_DIR}/multiplexers.cpp ${POSIX_DIR}/tmux.cpp ${POSIX_DIR}/desktops.cpp ${POSIX_DIR}/gnome.cpp
  ${POSIX_DIR}/hostfield.cpp ${POSIX_DIR}/logind.cpp ${POSIX_DIR}/text.cpp ${POSIX_DIR}/growing.cpp
  ${POSIX_DIR}/recordstep.cpp ${POSIX_DIR}/windowstep.cpp ${POSIX_DIR}/sessionstep.cpp
  ${POSIX_DIR}/desktopstep.cpp ${POSIX_DIR}/cgroups.cpp ${POSIX_DIR}/viewers.cpp
  ${POSIX_DIR}/xserver.cpp ${POSIX_DIR}/xrdp.cpp ${POSIX_DIR}/tunnels.cpp ${POSIX_DIR}/vnc.cpp
  ${POSIX_DIR}/x2go.cpp)
set_target_properties(wtsapi32_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(wtsapi32_objects PUBLIC ${POSIX_DIR})
# rovandel_wtsapi32(TARGET): the session library, built as shipped.  It
# names kernel32 by its soname, libkernel32.so, which the loader matches
# to the kernel32 the program has already loaded, with no search; so it
# has no run path, which would only be searched (a dozen machine-specific
# folders under it first) for what it loads from the system: logind's
# library, and an older C library's libdl.so.2.
function(rovandel_wtsapi32 target)
  add_library(${target} SHARED $<TARGET_OBJECTS:wtsapi32_objects>)
  # dlopen is the C library's own from glibc 2.34 on, libdl's before.
  target_link_libraries(${target} PRIVATE kernel32 ${CMAKE_DL_LIBS})
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
  rovandel_exports(${target} ${POSIX_DIR}/wtsapi32.map)
  rovandel_bare(${target})
endfunction()
rovandel_wtsapi32(wtsapi32)

# rovandel_named_libraries(NAME FOLDER): link-only copies of the two
# libraries (the same objects and exports), in the build's folder
# link/NAME, whose sonames are FOLDER/libwtsapi32.so and
# FOLDER/libkernel32.so.  The linker records a library's soname as the
# name a program linked against it needs, so such a program names its
# libraries by those paths, and the loader opens each directly, searching
# no folder.  The copies are never run, installed or put beside a
# program.  Each soname reaches the linker in a file of options that the
# linker alone reads, so that no shell, Make or Ninja sees the "$" of an
# $ORIGIN.
function(rovandel_named_libraries name folder)
  set(dir ${CMAKE_BINARY_DIR}/link/${name})
  rovandel_kernel32(kernel32_${name})
  rovandel_wtsapi32(wtsapi32_${name})
  foreach(lib kernel32 wtsapi32)
    file(CONFIGURE OUTPUT ${dir}/${lib}.soname CONTENT "-soname=${folder}/lib${lib}.so\n" @ONLY)
    set_target_properties(${lib}_${name} PROPERTIES OUTPUT_NAME ${lib}
      LIBRARY_OUTPUT_DIRECTORY ${dir} NO_SONAME ON)
    target_link_options(${lib}_${name} PRIVATE LINKER:@${dir}/${lib}.soname)
    set_property(TARGET ${lib}_${name} APPEND PROPERTY LINK_DEPENDS ${dir}/${lib}.soname)
  endforeach()
endfunction()

# rovandel_name_libraries(TARGET NAME): links the program TARGET against
# the link-only copies NAME, with no run path.
function(rovandel_name_libraries target name)
  target_link_libraries(${target} PRIVATE wtsapi32_${name} kernel32_${name})
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
endfunction()

# The runtime's two text writers, linked into the program.
add_library(posixcrt STATIC ${POSIX_DIR}/crt.cpp)
target_include_directories(posixcrt PUBLIC ${POSIX_DIR})

option(ROVANDEL_PACKAGES "Install as the Linux packages have it, and make them (cpack -G DEB, cpack -G RPM)" OFF)
# The packages' prefix, and their program's libraries' folder.
set(ROVANDEL_PACKAGE_PREFIX /usr)
set(ROVANDEL_PRIVATE_DIR ${ROVANDEL_PACKAGE_PREFIX}/${ROVANDEL_LIBDIR}/rovandel)

# The runtime's start-up, which calls the program's wmain.  The program is
# linked twice from the same objects: once for the build tree, whose copies
# (the program with its two libraries, in any folder) name the libraries
# beside them ($ORIGIN/libwtsapi32.so, $ORIGIN/libkernel32.so), and once to
# be installed, naming them in its library folder relative to itself
# ($ORIGIN/../lib/rovandel/...), or, packaged, by their whole path
# (/usr/lib/rovandel/...): an $ORIGIN needs /proc/self/exe, which a chroot,
# an early boot script or a minimal container may lack.  Named whole, the
# libraries are looked for in no folder: a run path's first look-up tries
# a dozen machine-specific folders under each of its folders, two failed
# calls each.  The C library is still found through the loader's cache.
rovandel_named_libraries(tree "$ORIGIN")
if(ROVANDEL_PACKAGES)
  rovandel_named_libraries(installed ${ROVANDEL_PRIVATE_DIR})
else()
  rovandel_named_libraries(installed "$ORIGIN/../${ROVANDEL_LIBDIR}/rovandel")
endif()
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
  target_link_libraries(${program} PRIVATE posixcrt)
  rovandel_bind_now(${program})
endforeach()
rovandel_name_libraries(rovandel tree)
rovandel_name_libraries(rovandel_installed installed)

# The man page, with the project's version.
configure_file(rovandel.1 ${CMAKE_BINARY_DIR}/rovandel.1 @ONLY)

install(TARGETS rovandel_installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Private to the program: kept out of the shared library folder itself.
install(TARGETS wtsapi32 kernel32 LIBRARY DESTINATION ${ROVANDEL_LIBDIR}/rovandel)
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
