# The Windows build: the platform's own headers, import libraries and C
# runtime (msvcrt.dll).  printf and wprintf must be the runtime's, not
# mingw's C99 replacements.
enable_language(RC)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_compile_definitions(__USE_MINGW_ANSI_STDIO=0)
include_directories(${CMAKE_CURRENT_SOURCE_DIR}/platform/win32)
# Only system DLLs at run time: nothing of the compiler's own.
add_link_options(-static-libgcc -static-libstdc++ -Wl,--gc-sections)
# No link time in the header: the same sources give the same executable.
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-ffunction-sections> $<$<COMPILE_LANGUAGE:CXX>:-fdata-sections>)

# The version resource and the manifest, with the project's version.
set(WIN32_DIR ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32)
set(ROVANDEL_VERSION4 ${PROJECT_VERSION}.0)
configure_file(${WIN32_DIR}/rovandel.manifest ${CMAKE_BINARY_DIR}/rovandel.manifest @ONLY)
configure_file(${WIN32_DIR}/rovandel.rc ${CMAKE_BINARY_DIR}/rovandel.rc @ONLY)

add_executable(rovandel ${ROVANDEL_SOURCES} ${CMAKE_BINARY_DIR}/rovandel.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/rovandel.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/rovandel.manifest)
# wmain is the entry; the runtime splits the command line into wide arguments.
target_link_options(rovandel PRIVATE -municode)
target_link_libraries(rovandel PRIVATE wtsapi32 kernel32)

# What a Windows user downloads: the program, its README for Windows and
# the licence, both texts with CR LF line ends.
function(rovandel_dos_text from to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${from})
endfunction()
rovandel_dos_text(${WIN32_DIR}/README.txt ${CMAKE_BINARY_DIR}/README.txt)
rovandel_dos_text(${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt)
install(TARGETS rovandel RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
# (release.sh installs this with --strip, signs the program, and makes
# the ZIP and the MSI from that folder.)

if(ROVANDEL_TESTS)
  # The scripted session API as a wtsapi32.dll, and its misuse driver.  It
  # exports the undecorated names the import library binds to (32-bit
  # functions of the platform's calling convention are decorated).
  set(DOUBLES_DIR ${CMAKE_BINARY_DIR}/doubles)
  add_library(scripted_wtsapi32 SHARED tests/doubles/scripted_wtsapi.cpp
    tests/doubles/wtsapi32.def)
  set_target_properties(scripted_wtsapi32 PROPERTIES OUTPUT_NAME wtsapi32 PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${DOUBLES_DIR})
  target_link_options(scripted_wtsapi32 PRIVATE -Wl,--enable-stdcall-fixup)
  add_executable(misuse_driver tests/doubles/misuse_driver.cpp)
  target_link_libraries(misuse_driver PRIVATE wtsapi32)
  set_target_properties(misuse_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DOUBLES_DIR})
  add_executable(launch tests/doubles/launch.cpp)
  target_link_options(launch PRIVATE -municode)
  set_target_properties(launch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DOUBLES_DIR})
endif()
