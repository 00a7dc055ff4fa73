# The installed-tree test: installs this build into a temporary prefix and checks the programs,
# the man pages, the menu entry, the launcher and the window started through it (under Xvfb).
# Needs the window and tolkar-mkdic; it runs whenever both are built.
if(TARGET tolkar AND TARGET tolkar-mkdic)
  set(install_test_programs tolkar tolkar-mkdic)
  foreach(program IN ITEMS tolkar-lookup tolkar-dictd)
    if(TARGET ${program})
      list(APPEND install_test_programs ${program})
    endif()
  endforeach()
  if(EXISTS ${PROJECT_SOURCE_DIR}/tools/mkdic/tolkar-make-dictionary)
    list(APPEND install_test_programs tolkar-make-dictionary)
  endif()
  list(JOIN install_test_programs " " install_test_programs)
  add_test(NAME install_test
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${CMAKE_BINARY_DIR}
                   ${PROJECT_VERSION} "${install_test_programs}")
  set_tests_properties(install_test PROPERTIES
    SKIP_RETURN_CODE 77
    TIMEOUT 240
    ENVIRONMENT "BINDIR=${CMAKE_INSTALL_BINDIR};LIBEXECDIR=${CMAKE_INSTALL_LIBEXECDIR};DATADIR=${CMAKE_INSTALL_DATADIR};MANDIR=${CMAKE_INSTALL_MANDIR};DOCDIR=${CMAKE_INSTALL_DOCDIR}")
endif()
