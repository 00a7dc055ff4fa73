# The clipboard watch on a Wayland compositor's data control: its reading of offers on fakes and
# real pipes, and the real program under sway's headless backend (a plain user's sway, wl-copy).
if(TARGET tolkar_ui)
  tolkar_test(selection_offers_test SOURCES selection_offers_test.cpp LIBS tolkar_ui)
endif()
if(TARGET tolkar)
  # A client that takes the clipboard and never writes it to the reader.
  add_executable(silent_selection_source support/silent_selection_source.cpp)
  target_link_libraries(silent_selection_source PRIVATE tolkar_wayland_protocols tolkar_warnings)
  add_test(NAME tolkar_wayland_clipboard
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wayland_clipboard_test.sh $<TARGET_FILE:tolkar>
                   $<TARGET_FILE:tolkar-mkdic> $<TARGET_FILE:silent_selection_source>)
  set_tests_properties(tolkar_wayland_clipboard PROPERTIES TIMEOUT 120)
endif()
