# Hostile use of the main window, on the offscreen platform. Every case is bounded by its own
# timeout, so a hang fails the test instead of stalling the suite.
if(TARGET tolkar_ui)
  include(${CMAKE_CURRENT_SOURCE_DIR}/support/qt_fixture.cmake)
  tolkar_test(ui_hostile_test SOURCES ui_hostile_test.cpp LIBS tolkar_qt_test_support
              ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300)
endif()
