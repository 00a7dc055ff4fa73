# The Qt test support of the window's tests (tests/*.cmake include this file; it is read once).
include_guard(GLOBAL)
add_library(tolkar_qt_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/qt_fixture.cpp)
target_link_libraries(tolkar_qt_test_support PUBLIC tolkar_test_support tolkar_ui Qt6::Test
                      GTest::gtest PRIVATE tolkar_warnings)
