# QtResultView on the offscreen platform: links the window library and Qt's test module.
if(TARGET tolkar_ui)
  include(${CMAKE_CURRENT_SOURCE_DIR}/support/qt_fixture.cmake)
  tolkar_test(qt_result_view_test SOURCES qt_result_view_test.cpp LIBS tolkar_qt_test_support
              ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()
