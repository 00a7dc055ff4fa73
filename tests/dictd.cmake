# tolkar-dictd: the protocol in-process, and the built server driven over 127.0.0.1 by the dict
# client and by hostile clients of the test's own.
tolkar_test(dictd_test SOURCES dictd_test.cpp dictd_support.cpp LIBS tolkar_dictd)
target_compile_definitions(dictd_test PRIVATE TOLKAR_DICTD_PATH="$<TARGET_FILE:tolkar-dictd>")
add_dependencies(dictd_test tolkar-dictd)

# Beside dictd on Debian's Mueller database: fetched into the build tree when not installed, and
# skipped (with the reason) when neither is possible.
tolkar_test(dictd_reference_test SOURCES dictd_reference_test.cpp dictd_support.cpp
            LIBS tolkar_dictd)
target_compile_definitions(dictd_reference_test PRIVATE
  TOLKAR_DICTD_PATH="$<TARGET_FILE:tolkar-dictd>"
  TOLKAR_MKDIC_PATH="$<TARGET_FILE:tolkar-mkdic>"
  TOLKAR_MAKE_DICTIONARY="${PROJECT_SOURCE_DIR}/tools/mkdic/tolkar-make-dictionary"
  TOLKAR_DICTD_REFERENCE_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/dictd_reference.sh"
  TOLKAR_DICTD_REFERENCE_CACHE="${CMAKE_BINARY_DIR}/dictd-reference")
add_dependencies(dictd_reference_test tolkar-dictd tolkar-mkdic)
