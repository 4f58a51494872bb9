# Read by cpack for each package it makes: one package of the program's
# files and those of the package's own kind.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
if(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_COMPONENTS_ALL Unspecified rpm)
else()
  set(CPACK_COMPONENTS_ALL Unspecified debian)
endif()
