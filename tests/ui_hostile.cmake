# Hostile use of the main window, on the offscreen platform. Every case is bounded by its own
# timeout, so a hang fails the test instead of stalling the suite.
if(TARGET tolkar_ui)
  include(${CMAKE_CURRENT_SOURCE_DIR}/support/qt_fixture.cmake)
  add_executable(ui_hostile_test ui_hostile_test.cpp)
  target_link_libraries(ui_hostile_test PRIVATE tolkar_qt_test_support tolkar_warnings)
  gtest_discover_tests(ui_hostile_test DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300
                       ENVIRONMENT_MODIFICATION "XDG_CACHE_HOME=set:${tolkar_test_cache_dir}")
endif()
