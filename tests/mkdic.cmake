# The converter's tests call its library in-process and run the executable for exit codes.
target_link_libraries(mkdic_test PRIVATE tolkar_mkdic_lib tolkar_make_hint)
target_compile_definitions(
  mkdic_test PRIVATE TOLKAR_EXPECTED_VERSION="${PROJECT_VERSION}"
  TOLKAR_MKDIC_PATH="$<TARGET_FILE:tolkar-mkdic>"
  TOLKAR_MAKE_DICTIONARY_PATH="${PROJECT_SOURCE_DIR}/tools/mkdic/tolkar-make-dictionary")
add_dependencies(mkdic_test tolkar-mkdic)
