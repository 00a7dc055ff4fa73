# tolkar-lookup: the test links the front end's library and runs the built program.
tolkar_test(lookup_test SOURCES lookup_test.cpp LIBS tolkar_lookup tolkar_make_hint tolkar_version
            DEFINITIONS TOLKAR_LOOKUP_PATH="$<TARGET_FILE:tolkar-lookup>" DEPENDS tolkar-lookup)
