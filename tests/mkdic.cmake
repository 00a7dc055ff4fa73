# The converter's tests call its library in-process and run the executable for exit codes.
tolkar_test(mkdic_test SOURCES mkdic_test.cpp LIBS tolkar_mkdic_lib tolkar_make_hint tolkar_version
            DEFINITIONS TOLKAR_MKDIC_PATH="$<TARGET_FILE:tolkar-mkdic>"
            TOLKAR_MAKE_DICTIONARY_PATH="${PROJECT_SOURCE_DIR}/tools/mkdic/tolkar-make-dictionary"
            DEPENDS tolkar-mkdic)
