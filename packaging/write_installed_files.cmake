# Run by `cmake --install` (and by CPack) before the launcher and the menu entry are copied:
# writes both for the prefix being installed to, so the menu entry names the launcher and the
# launcher names the window by their installed, absolute paths.
# Set by packaging/CMakeLists.txt: tolkar_source_dir, tolkar_generated_dir, tolkar_bindir,
# tolkar_libexecdir (GNUInstallDirs values, relative to the prefix unless absolute).

function(tolkar_installed_path dir name out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}/${name}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}/${name}" PARENT_SCOPE)
  endif()
endfunction()

tolkar_installed_path("${tolkar_bindir}" tolkar program)
tolkar_installed_path("${tolkar_bindir}" tolkar-make-dictionary make_dictionary)
tolkar_installed_path("${tolkar_libexecdir}" tolkar/tolkar-launcher launcher)

# The launcher holds the path inside single quotes; a quote in it is written as '\''.
string(REPLACE "'" "'\\''" TOLKAR_PROGRAM "${program}")
string(REPLACE "'" "'\\''" TOLKAR_MAKE_DICTIONARY "${make_dictionary}")
configure_file("${tolkar_source_dir}/tolkar-launcher.in" "${tolkar_generated_dir}/tolkar-launcher"
               @ONLY)

# In a menu entry's Exec key a path with reserved characters must be quoted, and inside the
# quotes ", `, $ and \ are escaped with a backslash (the backslash itself then doubled once
# more by the string escaping of the key's value).
if(launcher MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\\\\\" quoted "${launcher}")
  string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\\\`" quoted "${quoted}")
  string(REPLACE "$" "\\\\$" quoted "${quoted}")
  set(TOLKAR_LAUNCHER "\"${quoted}\"")
else()
  set(TOLKAR_LAUNCHER "${launcher}")
endif()
string(REPLACE "%" "%%" TOLKAR_LAUNCHER "${TOLKAR_LAUNCHER}")
configure_file("${tolkar_source_dir}/tolkar.desktop.in" "${tolkar_generated_dir}/tolkar.desktop"
               @ONLY)
