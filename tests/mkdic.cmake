# The converter's tests call its library in-process and run the executable for exit codes.
tolkar_test(mkdic_test SOURCES mkdic_test.cpp LIBS tolkar_mkdic_lib tolkar_make_hint tolkar_version
            DEFINITIONS TOLKAR_MKDIC_PATH="$<TARGET_FILE:tolkar-mkdic>"
            TOLKAR_MAKE_DICTIONARY_PATH="${PROJECT_SOURCE_DIR}/tools/mkdic/tolkar-make-dictionary"
            DEPENDS tolkar-mkdic)
# The stream that inflates past the 2 GiB limit: seconds and 2 GiB, with the other "huge" tests.
add_test(NAME mkdic_huge COMMAND mkdic_test --gtest_filter=TolkarMkdic.StreamPastTheInflatedLimit)
set_tests_properties(mkdic_huge PROPERTIES ENVIRONMENT_MODIFICATION
                     "XDG_CACHE_HOME=set:${tolkar_test_cache_dir}" ENVIRONMENT TOLKAR_HUGE_TESTS=1 LABELS huge
                     RUN_SERIAL TRUE)
