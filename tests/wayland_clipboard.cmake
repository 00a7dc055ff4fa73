# The clipboard watch on a Wayland compositor's data control: its reading of offers on fakes and
# real pipes, the real program under sway's headless backend (a plain user's sway, wl-copy),
# and the real program on a fake compositor that offers ext-data-control-v1, which KWin offers
# and the sway of Debian 12 does not.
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
  set_tests_properties(tolkar_wayland_clipboard PROPERTIES RESOURCE_LOCK x_display_numbers TIMEOUT 120)

  # The fake compositor: the server's side of our description of ext-data-control-v1.
  pkg_check_modules(WAYLAND_SERVER REQUIRED IMPORTED_TARGET wayland-server)
  set(xml ${PROJECT_SOURCE_DIR}/src/ui/protocols/ext-data-control-v1.xml)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/protocols)
  add_custom_command(
    OUTPUT ${out}/ext-data-control-v1-server-protocol.h ${out}/ext-data-control-v1-server.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${WAYLAND_SCANNER} server-header ${xml} ${out}/ext-data-control-v1-server-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${out}/ext-data-control-v1-server.c
    DEPENDS ${xml}
    COMMENT "wayland-scanner: ext-data-control-v1, the server's side"
    VERBATIM)
  add_executable(fake_data_control_compositor support/fake_data_control_compositor.cpp
                 ${out}/ext-data-control-v1-server-protocol.h ${out}/ext-data-control-v1-server.c)
  target_include_directories(fake_data_control_compositor PRIVATE ${out})
  target_link_libraries(fake_data_control_compositor PRIVATE PkgConfig::WAYLAND_SERVER
                        tolkar_warnings)
  add_test(NAME tolkar_wayland_clipboard_ext
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wayland_clipboard_ext_test.sh
                   $<TARGET_FILE:tolkar> $<TARGET_FILE:tolkar-mkdic>
                   $<TARGET_FILE:fake_data_control_compositor>)
  set_tests_properties(tolkar_wayland_clipboard_ext PROPERTIES RESOURCE_LOCK x_display_numbers TIMEOUT 120)
endif()
