# The hostile dictionary tests that take seconds and gigabytes (a stream that inflates to
# 1 GiB). They skip themselves unless TOLKAR_HUGE_TESTS is set, which only this entry does;
# scripts/test runs the label "huge" on its own, after the rest.
add_test(NAME dictionary_huge COMMAND dictionary_test --gtest_filter=HostileFiles.GibibyteOfOneByte)
set_tests_properties(dictionary_huge PROPERTIES ENVIRONMENT TOLKAR_HUGE_TESTS=1 LABELS huge
                     RUN_SERIAL TRUE)
