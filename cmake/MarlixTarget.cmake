# Project-wide settings for targets built from our own code.

# Warnings are errors in project code; Qt and other imported headers come in as system headers.
function(marlix_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter)
  get_target_property(type ${target} TYPE)
  if(MARLIX_PCH AND NOT type STREQUAL "INTERFACE_LIBRARY")
    target_precompile_headers(${target} PRIVATE
      <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QTimer>
      <string> <vector> <memory> <optional> <functional>)
  endif()
endfunction()

# A test executable of one top-level folder; CTest label = that folder, so one folder's tests run alone:
#   ctest -L core
function(marlix_add_tests name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  marlix_target_defaults(${name})
  target_link_libraries(${name} PRIVATE marlix_test_support ${ARG_LIBS})
  # Cross-built (Windows), each program runs whole under the emulator: one test per program, in
  # an order of its own each time (the seed is in the log), so a test that leans on another shows.
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${ARG_LABEL}.${name} COMMAND ${name} --gtest_shuffle)
    set_tests_properties(${ARG_LABEL}.${name} PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TEST_PREFIX "${ARG_LABEL}.")
endfunction()

# A pictures tool run as a test: with --check it reaches its screens in every language at the
# smallest window and fails when a text is cut off (tests/support/screen_shots.h).
function(marlix_add_screen_check tool label)
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  add_test(NAME ${label}.${tool}.TextsFitAtTheSmallestWindow COMMAND ${tool} --check)
  set_tests_properties(${label}.${tool}.TextsFitAtTheSmallestWindow PROPERTIES
    LABELS ${label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endfunction()
