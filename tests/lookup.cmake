# tolkar-lookup: the test links the front end's library and runs the built program.
target_link_libraries(lookup_test PRIVATE tolkar_lookup tolkar_make_hint)
target_compile_definitions(lookup_test PRIVATE
                           TOLKAR_LOOKUP_PATH="$<TARGET_FILE:tolkar-lookup>"
                           TOLKAR_VERSION="${PROJECT_VERSION}")
add_dependencies(lookup_test tolkar-lookup)
