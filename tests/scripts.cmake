# The scripts a reader runs first: scripts/deps with a stand-in apt-get, and the README's
# terminal examples, run as written against a fixture dictionary in a temporary HOME with the
# programs of this build on PATH.
add_test(NAME deps_script COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/deps_test.sh
                                  ${PROJECT_SOURCE_DIR}/scripts/deps)
set_tests_properties(deps_script PROPERTIES TIMEOUT 60)
if(TARGET tolkar-lookup AND TARGET tolkar-mkdic AND TARGET tolkar-dictd)
  add_test(NAME readme_examples
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/readme_examples_test.sh
                   ${PROJECT_SOURCE_DIR}/README.md $<TARGET_FILE:tolkar-lookup>
                   $<TARGET_FILE:tolkar-mkdic> $<TARGET_FILE:tolkar-dictd>
                   ${PROJECT_SOURCE_DIR}/tools/mkdic/tolkar-make-dictionary)
  set_tests_properties(readme_examples PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
