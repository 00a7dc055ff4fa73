# The installed-tree test: installs this build into a temporary prefix and checks the programs,
# the man pages, the menu entry, the launcher and the window started through it (under Xvfb).
# Needs the window, so it runs whenever the window is built.
if(TARGET tolkar)
  set(install_test_programs tolkar tolkar-mkdic tolkar-lookup tolkar-dictd tolkar-make-dictionary)
  list(JOIN install_test_programs " " install_test_programs)
  add_test(NAME install_test
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${CMAKE_BINARY_DIR}
                   ${PROJECT_VERSION} "${install_test_programs}")
  set_tests_properties(install_test PROPERTIES
    RESOURCE_LOCK x_display_numbers
    SKIP_RETURN_CODE 77
    TIMEOUT 240
    ENVIRONMENT "BINDIR=${CMAKE_INSTALL_BINDIR};LIBEXECDIR=${CMAKE_INSTALL_LIBEXECDIR};DATADIR=${CMAKE_INSTALL_DATADIR};MANDIR=${CMAKE_INSTALL_MANDIR};DOCDIR=${CMAKE_INSTALL_DOCDIR};${tolkar_test_cache}")
endif()
