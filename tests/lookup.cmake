# tolkar-lookup: the test links the front end's library and runs the built program.
tolkar_test(lookup_test SOURCES lookup_test.cpp LIBS tolkar_lookup tolkar_make_hint tolkar_version
            DEFINITIONS TOLKAR_LOOKUP_PATH="$<TARGET_FILE:tolkar-lookup>" DEPENDS tolkar-lookup)
# The stream that inflates past the 2 GiB limit: seconds and 2 GiB, with the other "huge" tests.
add_test(NAME lookup_huge COMMAND lookup_test --gtest_filter=LookupProgram.StreamPastTheInflatedLimit)
set_tests_properties(lookup_huge PROPERTIES ENVIRONMENT_MODIFICATION
                     "XDG_CACHE_HOME=set:${tolkar_test_cache_dir}" ENVIRONMENT TOLKAR_HUGE_TESTS=1 LABELS huge
                     RUN_SERIAL TRUE)
