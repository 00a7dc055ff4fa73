# QtResultView on the offscreen platform: links the window library and Qt's test module.
if(TARGET tolkar_ui)
  tolkar_test(qt_result_view_test SOURCES qt_result_view_test.cpp LIBS tolkar_ui Qt6::Test
              ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()
