# tolkar-dictd: the protocol in-process, and the built server driven over 127.0.0.1 by the dict
# client and by hostile clients of the test's own.
tolkar_test(dictd_test SOURCES dictd_test.cpp LIBS tolkar_dictd tolkar_dictd_test_support
            tolkar_version DEFINITIONS TOLKAR_DICTD_PATH="$<TARGET_FILE:tolkar-dictd>"
            DEPENDS tolkar-dictd)

# Beside dictd on Debian's Mueller database: fetched into the build tree when not installed, and
# skipped (with the reason) when neither is possible.
tolkar_test(dictd_reference_test SOURCES dictd_reference_test.cpp
            LIBS tolkar_dictd tolkar_dictd_test_support)
tolkar_use_dictd_reference(dictd_reference_test)

# The server against hostile files, administrators and clients (the servers on 127.0.0.1).
tolkar_test(dictd_hardening_test SOURCES dictd_hardening_test.cpp
            LIBS tolkar_dictd tolkar_dictd_test_support
            DEFINITIONS TOLKAR_DICTD_PATH="$<TARGET_FILE:tolkar-dictd>" DEPENDS tolkar-dictd)

# The cards' transcriptions as DICT clients see them, and on Debian's Mueller database.
tolkar_test(dictd_ipa_test SOURCES dictd_ipa_test.cpp LIBS tolkar_dictd tolkar_dictd_test_support)
tolkar_use_dictd_reference(dictd_ipa_test)
# The stream that inflates past the 2 GiB limit: seconds and 2 GiB, with the other "huge" tests.
add_test(NAME dictd_huge COMMAND dictd_hardening_test
         --gtest_filter=DictdHardened.StreamPastTheInflatedLimit)
set_tests_properties(dictd_huge PROPERTIES ENVIRONMENT_MODIFICATION
                     "XDG_CACHE_HOME=set:${tolkar_test_cache_dir}" ENVIRONMENT TOLKAR_HUGE_TESTS=1 LABELS huge
                     RUN_SERIAL TRUE)
