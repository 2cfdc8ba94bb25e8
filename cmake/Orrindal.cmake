# The program's libraries from the bottom layer up. A library may link only libraries listed
# before it, so the build graph cannot grow a cycle (CMake links a cycle of static libraries
# without a word, which hides a layer reaching upwards).
#
# Folders are the layers: each top-level folder holds one library. A nested folder
# (assistant/tts, listen/remote) is always a library its parent folder may build on: it sits
# below its parent in this list and never uses it.
set(ORRINDAL_LAYERS platform assets gfx ui app speech tts assistant player workspace
    remote listen modes)

# Stops the configuration when `name` is not a listed layer or one of `deps` sits above it.
function(orrindal_check_layer name deps)
  list(FIND ORRINDAL_LAYERS "${name}" _self)
  if(_self EQUAL -1)
    message(FATAL_ERROR "library ${name} has no place in ORRINDAL_LAYERS (cmake/Orrindal.cmake)")
  endif()
  foreach(_dep IN LISTS deps)
    list(FIND ORRINDAL_LAYERS "${_dep}" _at)
    if(_at GREATER_EQUAL _self)
      message(FATAL_ERROR "library ${name} links ${_dep}, which is not below it in ORRINDAL_LAYERS")
    endif()
  endforeach()
endfunction()

# One library per source folder: every .cpp directly in the folder belongs to it, except main.cpp.
function(orrindal_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  orrindal_check_layer(${name} "${ARG_DEPS}")
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER _src EXCLUDE REGEX "/main\\.cpp$")
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The longest one test may run, in seconds: CTest ends a test still running after this long
# (each test's TIMEOUT), and the tests' machinery, which reads the same number (kTestSeconds in
# tests/support/test_support.h), ends its waits in time for the test to fail with a message of its
# own first. Ten minutes: room for a test that starts two servers on a loaded machine (up to
# three minutes each, kStartSeconds) and then drives a window, while a hung test holds one of
# CI's two cores for no more than a ninth of its 90 minutes.
set(ORRINDAL_TEST_SECONDS 600)

# A GoogleTest program from one <unit>_test.cpp linking the libraries LIBS, registered with CTest
# under its folder's label and the labels of what it needs (see tests/CMakeLists.txt): `unit`
# programs run with no display, no sound server and a PATH that finds nothing, so a child
# process or window sneaking into one fails instead of slowing the fast set down. Only `binary`
# and `process` programs wait for the tool programs and stand-in models; only `binary` ones for
# the orrindal program.
function(orrindal_add_test src)
  cmake_parse_arguments(ARG "" "" "LABELS;LIBS" ${ARGN})
  get_filename_component(_unit "${src}" NAME_WE)
  get_filename_component(_dir "${src}" DIRECTORY)
  file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}/tests" "${_dir}")
  string(REPLACE "/" "_" _label "${_rel}")
  if(_label STREQUAL "")
    set(_label "misc")
  endif()
  set(_target "${_label}_${_unit}")
  add_executable(${_target} "${src}")
  # Test code is compiled for debugging, not speed: the code it tests comes optimised from the
  # libraries, and the test programs' own optimisation was half the time of a build.
  target_compile_options(${_target} PRIVATE -Og)
  target_link_libraries(${_target} PRIVATE ${ARG_LIBS} test_support GTest::gtest GTest::gtest_main)
  set_target_properties(${_target} PROPERTIES BUILD_RPATH "${ORRINDAL_DEPS_DIR}/onnxruntime/lib")
  if("binary" IN_LIST ARG_LABELS OR "process" IN_LIST ARG_LABELS)
    add_dependencies(${_target} test_tools)
  endif()
  if("binary" IN_LIST ARG_LABELS)
    add_dependencies(${_target} orrindal)
  endif()
  if("unit" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY ORRINDAL_UNIT_TESTS ${_target})
  endif()
  set_property(GLOBAL APPEND PROPERTY ORRINDAL_TESTS_OF_${_label} ${_target})
  gtest_discover_tests(${_target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ORRINDAL_TEST_SECONDS})
  # List-valued properties do not pass through the discovery script whole: a second file, read
  # by CTest after the discovered tests, sets them on the list of tests it made.
  set(_mod "")
  if("unit" IN_LIST ARG_LABELS)
    set(_mod "PATH=set:${CMAKE_BINARY_DIR}/no-programs-here;DISPLAY=unset:;PULSE_SERVER=set:unix:${CMAKE_BINARY_DIR}/no-sound-server")
  endif()
  set(_props "${CMAKE_CURRENT_BINARY_DIR}/${_target}_properties.cmake")
  file(GENERATE OUTPUT "${_props}" CONTENT
"if(DEFINED ${_target}_TESTS)
  set_tests_properties(\${${_target}_TESTS} PROPERTIES
    LABELS \"${_label};${ARG_LABELS}\"
    ENVIRONMENT \"ORRINDAL_BIN=$<TARGET_FILE:orrindal>;ORRINDAL_WATCH_BIN=$<TARGET_FILE:orrindal-watch>;ORRINDAL_SOURCE_DIR=${CMAKE_SOURCE_DIR};ORRINDAL_BUILD_DIR=${CMAKE_BINARY_DIR}\"
    ENVIRONMENT_MODIFICATION \"${_mod}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_props}")
endfunction()
