# Helpers that keep every subsystem's CMakeLists.txt to a few lines.

# pelk_library(NAME SOURCES... [DEPENDS libs...])
# A static library pelk_NAME whose headers are included as "NAME/file.h"
# from the src/ directory.
function(pelk_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(pelk_${name} STATIC ${ARG_SOURCES})
  target_include_directories(pelk_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(ARG_DEPENDS)
    target_link_libraries(pelk_${name} PUBLIC ${ARG_DEPENDS})
  endif()
endfunction()

# pelk_test(NAME [SERIAL] SOURCES... [DEPENDS libs...])
# A GoogleTest program registered test by test with CTest. SERIAL tests run
# alone, for those that drive a real terminal and wait on its screen.
function(pelk_test name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main)
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "PELK_SOURCE_DIR=${PROJECT_SOURCE_DIR}" RUN_SERIAL ${serial})
endfunction()
