# The window's tests: Qt Test on the offscreen platform, and one smoke test of the real program
# under Xvfb (at 96 and at 192 dpi).
if(TARGET tolkar_ui)
  include(${CMAKE_CURRENT_SOURCE_DIR}/support/qt_fixture.cmake)
  tolkar_test(tolkar_ui_tests SOURCES ui_test.cpp LIBS tolkar_qt_test_support
              ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  tolkar_test(designed_fonts_test SOURCES designed_fonts_test.cpp LIBS tolkar_qt_test_support
              ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  # The stream that inflates past the 2 GiB limit: seconds and 2 GiB, with the other "huge"
  # tests.
  add_test(NAME ui_huge COMMAND tolkar_ui_tests --gtest_filter=Form1Test.StreamPastTheInflatedLimit)
  set_tests_properties(ui_huge PROPERTIES ENVIRONMENT_MODIFICATION
                     "XDG_CACHE_HOME=set:${tolkar_test_cache_dir}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TOLKAR_HUGE_TESTS=1"
                       LABELS huge RUN_SERIAL TRUE)
endif()
if(TARGET tolkar)
  add_test(NAME tolkar_smoke
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/smoke_test.sh $<TARGET_FILE:tolkar>
                   $<TARGET_FILE:tolkar-mkdic>)
  # The tests that start X servers take turns: a server that picks its own display number (sway's
  # XWayland) could otherwise take the one another has just chosen.
  set_tests_properties(tolkar_smoke PROPERTIES RESOURCE_LOCK x_display_numbers TIMEOUT 120
                       ENVIRONMENT "${tolkar_test_cache}")
endif()
# The program's --help and --version, and a start with no display.
if(TARGET tolkar)
  add_test(NAME tolkar_options
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/app_options_test.sh $<TARGET_FILE:tolkar>)
  set_tests_properties(tolkar_options PROPERTIES TIMEOUT 60 ENVIRONMENT "${tolkar_test_cache}")
endif()
# The selection watch (--watch-selection) of the real program between two windows under Xvfb.
if(TARGET tolkar)
  add_test(NAME tolkar_selection_watch
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/selection_watch_test.sh $<TARGET_FILE:tolkar>
                   $<TARGET_FILE:tolkar-mkdic>)
  set_tests_properties(tolkar_selection_watch PROPERTIES RESOURCE_LOCK x_display_numbers TIMEOUT 120
                       ENVIRONMENT "${tolkar_test_cache}")
endif()
