# Project-wide compile settings and the helpers every folder uses.
add_library(chengfan_options INTERFACE)
target_compile_options(chengfan_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  $<$<BOOL:${CHENGFAN_WERROR}>:-Werror>)
# The checkout's paths live in a generated header, not on every command line, so that builds of
# clones at other paths still share the compiler cache.
configure_file(${PROJECT_SOURCE_DIR}/cmake/ChengfanPaths.h.in ${PROJECT_BINARY_DIR}/generated/ChengfanPaths.h @ONLY)
target_include_directories(chengfan_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)

# cf_add_subdirectories([EXCLUDE names...]) : every direct subfolder that has a CMakeLists.txt, in name order. Targets
# may name targets of folders added later, so the order carries no meaning.
function(cf_add_subdirectories)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(child IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# cf_library(<name> [DEPS targets...] [EXCLUDE files...]) : one static library of the folder's sources
# but the EXCLUDE ones (file names); a folder of the application joins cf_app instead.
function(cf_library name)
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/app/")
    cf_app_sources(${ARGN})
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(${name} STATIC)
  cf_unity(${name} ${CHENGFAN_UNITY} ${CHENGFAN_UNITY_FILES} ${sources})
  target_link_libraries(${name} PUBLIC chengfan_options ${ARG_DEPS})
endfunction()

# cf_app_sources([DEPS targets...]) : the folder's sources join the application library cf_app, with
# what they use outside the application. The subsystems call one another, so they make one archive
# that a single linker pass resolves. cf_<folder> names cf_app too.
function(cf_app_sources)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  cf_unity(cf_app ${CHENGFAN_UNITY} ${CHENGFAN_UNITY_FILES} ${sources})
  set(deps "")
  foreach(dep IN LISTS ARG_DEPS)
    # Another application folder is in cf_app already.
    string(REGEX REPLACE "^cf_" "" folder "${dep}")
    if(NOT dep STREQUAL folder AND IS_DIRECTORY ${PROJECT_SOURCE_DIR}/app/${folder})
      continue()
    endif()
    list(APPEND deps ${dep})
  endforeach()
  target_link_libraries(cf_app PUBLIC ${deps})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  add_library(cf_${folder} ALIAS cf_app)
endfunction()

set(CHENGFAN_TEST_UNITY ON CACHE BOOL "Compile the test files of a binary in batches")
set(CHENGFAN_TEST_UNITY_FILES 32 CACHE STRING "Most test files in one batch")
set(CHENGFAN_UNITY ON CACHE BOOL "Compile the sources of a library in batches")
set(CHENGFAN_UNITY_FILES 16 CACHE STRING "Most library sources in one batch")

# cf_unity(<target> <on> <batch size> sources...) : adds the sources to the target, in batches of one
# translation unit each when <on>. Most of a file's compile time is spent in the same headers (json,
# the standard library, the UI kit), which a batch parses and instantiates once. Helpers in anonymous
# namespaces then share a unit with other files' ones, which GCC flags as subobject linkage though
# nothing is exported. CMake's own batches include the files by absolute path, which would keep their
# cache entries to one checkout; these name them from the source root, which is on the include path.
# A file that cannot share a unit (macros or names that clash) says so in its first line with
# "// unity: alone". STEM names the batches when one folder makes several sets of them.
function(cf_unity target on size)
  cmake_parse_arguments(ARG "" "STEM" "" ${ARGN})
  set(sources ${ARG_UNPARSED_ARGUMENTS})
  if(NOT on)
    target_sources(${target} PRIVATE ${sources})
    return()
  endif()
  file(RELATIVE_PATH stem ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_STEM)
    set(stem ${ARG_STEM})
  endif()
  string(REPLACE "/" "_" stem "${target}_${stem}")
  set(batched "")
  foreach(source IN LISTS sources)
    file(STRINGS ${source} first LIMIT_COUNT 1)
    if(first MATCHES "^// unity: alone")
      target_sources(${target} PRIVATE ${source})
    else()
      list(APPEND batched ${source})
    endif()
  endforeach()
  # As few units as the size allows, the files spread evenly over them: a last unit of one or two
  # files would cost nearly as much as a full one.
  set(batches "")
  list(LENGTH batched total)
  math(EXPR units "(${total} + ${size} - 1) / ${size}")
  set(first 0)
  foreach(index RANGE 1 ${units})
    if(total EQUAL 0)
      break()
    endif()
    math(EXPR end "${index} * ${total} / ${units}")
    set(content "")
    foreach(position RANGE ${first} ${end})
      if(position EQUAL end)
        break()
      endif()
      list(GET batched ${position} source)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    math(EXPR number "${index} - 1")
    set(batch ${PROJECT_BINARY_DIR}/unity/${stem}_${number}.cpp)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
    list(APPEND batches ${batch})
    set(first ${end})
  endforeach()
  if(batched)
    target_sources(${target} PRIVATE ${batches})
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# cf_test(<name> [DEPS targets...] [XVFB] [SHARDS n] [ENVIRONMENT vars...]) : one test binary of the
# folder's *_test.cpp files. With SHARDS, CTest runs it as n tests (<name>_<i>), each a share of the
# cases (GoogleTest's sharding), so a long binary uses the cores the others leave.
function(cf_test name)
  cmake_parse_arguments(ARG "XVFB" "SHARDS" "DEPS;ENVIRONMENT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${name})
  target_link_libraries(${name} PRIVATE chengfan_options ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  # Test code is compiled unoptimised: optimising the test macros took over half of its compile time,
  # and the code under test keeps the build's optimisation.
  target_compile_options(${name} PRIVATE -O0)
  add_dependencies(${name} chengfan_modules)
  cf_unity(${name} ${CHENGFAN_TEST_UNITY} ${CHENGFAN_TEST_UNITY_FILES} ${sources})
  set(command $<TARGET_FILE:${name}>)
  if(ARG_XVFB)
    set(command ${PROJECT_SOURCE_DIR}/scripts/xvfb-test $<TARGET_FILE:${name}>)
    # Xvfb has no GPU: the engine's composited mode would emulate GL in software (llvmpipe) in every
    # web process, most of the web tests' CPU time.
    list(APPEND ARG_ENVIRONMENT "WEBKIT_DISABLE_COMPOSITING_MODE=1")
  endif()
  if(ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(index RANGE ${last})
      add_test(NAME ${name}_${index} COMMAND ${command})
      # Started first: on a fresh machine CTest has no timings and would start them last.
      set_tests_properties(${name}_${index} PROPERTIES TIMEOUT 900 COST 1000 ENVIRONMENT
        "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index};${ARG_ENVIRONMENT}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${command})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()
