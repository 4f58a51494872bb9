# The Windows build: the platform's own headers, import libraries and C
# runtime (msvcrt.dll).  printf and wprintf must be the runtime's, not
# mingw's C99 replacements.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_compile_definitions(__USE_MINGW_ANSI_STDIO=0)
include_directories(${CMAKE_CURRENT_SOURCE_DIR}/platform/win32)
# Only system DLLs at run time: nothing of the compiler's own.
add_link_options(-static-libgcc -static-libstdc++ -Wl,--gc-sections)
add_compile_options(-ffunction-sections -fdata-sections)

add_executable(rovandel ${ROVANDEL_SOURCES})
# wmain is the entry; the runtime splits the command line into wide arguments.
target_link_options(rovandel PRIVATE -municode)
target_link_libraries(rovandel PRIVATE wtsapi32 kernel32)
install(TARGETS rovandel RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)

# A ZIP for Windows users: the stripped program, README and licence.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME rovandel-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)

if(ROVANDEL_TESTS)
  # The scripted session API as a wtsapi32.dll, and its misuse driver.
  set(DOUBLES_DIR ${CMAKE_BINARY_DIR}/doubles)
  add_library(scripted_wtsapi32 SHARED tests/doubles/scripted_wtsapi.cpp
    tests/doubles/wtsapi32.def)
  set_target_properties(scripted_wtsapi32 PROPERTIES OUTPUT_NAME wtsapi32 PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${DOUBLES_DIR})
  add_executable(misuse_driver tests/doubles/misuse_driver.cpp)
  target_link_libraries(misuse_driver PRIVATE wtsapi32)
  set_target_properties(misuse_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DOUBLES_DIR})
  add_executable(launch tests/doubles/launch.cpp)
  target_link_options(launch PRIVATE -municode)
  set_target_properties(launch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DOUBLES_DIR})
endif()
