# marlin_gui_suite(<target> <label> <sources...>): one editor test executable with the shared GUI
# entry point. The whole executable is one CTest test, run under a virtual display when
# xvfb-run is present (the editor suites need an X server for fonts, desktop and windows). The virtual
# screen is 1366 x 740, the display whose first window size the editor suite checks.
find_program(MARLIN_XVFB_RUN xvfb-run)
function(marlin_gui_suite target label)
  add_executable(${target} ${ARGN} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GuiTestMain.cpp)
  find_package(X11 REQUIRED)
  target_link_libraries(${target} PRIVATE X11::X11)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. ${CMAKE_SOURCE_DIR}/tests)
  if(MARLIN_XVFB_RUN)
    # Each suite searches for a free display from its own number, away from the other virtual
    # displays of the test run (xvfb-run starts at 99 by default).
    get_property(count GLOBAL PROPERTY MARLIN_GUI_SUITE_COUNT)
    if(NOT count)
      set(count 0)
    endif()
    math(EXPR display "150 + 10 * ${count}")
    math(EXPR count "${count} + 1")
    set_property(GLOBAL PROPERTY MARLIN_GUI_SUITE_COUNT ${count})
    add_test(NAME ${target}
      COMMAND ${MARLIN_XVFB_RUN} -a -n ${display} -s "-screen 0 1366x740x24" $<TARGET_FILE:${target}> --gtest_brief=1)
  else()
    add_test(NAME ${target} COMMAND $<TARGET_FILE:${target}> --gtest_brief=1)
  endif()
  # One virtual display at a time: parallel xvfb-run -a calls can race for the same display number.
  set_tests_properties(${target} PROPERTIES LABELS ${label} ENVIRONMENT "LC_ALL=C" TIMEOUT 600 RESOURCE_LOCK virtual_display)
endfunction()
