# tolkar-dictd: the protocol in-process, and the built server driven over 127.0.0.1 by the dict
# client and by hostile clients of the test's own.
if(TARGET tolkar_dictd)
  tolkar_test(dictd_test SOURCES dictd_test.cpp dictd_support.cpp LIBS tolkar_dictd)
  target_compile_definitions(dictd_test PRIVATE TOLKAR_DICTD_PATH="$<TARGET_FILE:tolkar-dictd>")
  add_dependencies(dictd_test tolkar-dictd)
endif()
