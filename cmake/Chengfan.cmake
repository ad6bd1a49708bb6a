# Project-wide compile settings and the helpers every folder uses.
add_library(chengfan_options INTERFACE)
target_compile_options(chengfan_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  $<$<BOOL:${CHENGFAN_WERROR}>:-Werror>)
# The checkout's paths live in a generated header, not on every command line, so that builds of
# clones at other paths still share the compiler cache.
configure_file(${PROJECT_SOURCE_DIR}/cmake/ChengfanPaths.h.in ${PROJECT_BINARY_DIR}/generated/ChengfanPaths.h @ONLY)
target_include_directories(chengfan_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)

# cf_library(<name> [DEPS targets...]) : one static library of the folder's sources.
function(cf_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC chengfan_options ${ARG_DEPS})
  # The application's subsystems use one another's classes, so their libraries link in a cycle; a
  # member can be pulled in only by a later pass, so the cycle is repeated once per subsystem and more.
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/app/")
    set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 16)
  endif()
endfunction()

# cf_test(<name> [DEPS targets...] [XVFB]) : one test binary of the folder's *_test.cpp files.
function(cf_test name)
  cmake_parse_arguments(ARG "XVFB" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE chengfan_options ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  if(ARG_XVFB)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/xvfb-test $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
