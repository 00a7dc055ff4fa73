# Run by `cmake --install` (and by CPack) before the systemd units of tolkar-dictd are copied:
# writes them for the prefix being installed to, so that they start the installed programs.
# Set by packaging/CMakeLists.txt: tolkar_source_dir, tolkar_generated_dir, tolkar_bindir.

function(tolkar_unit_path name out)
  if(IS_ABSOLUTE "${tolkar_bindir}")
    set(path "${tolkar_bindir}/${name}")
  else()
    set(path "${CMAKE_INSTALL_PREFIX}/${tolkar_bindir}/${name}")
  endif()
  # An executable path in a unit is quoted with "..."; inside, \ and " take a backslash, and %
  # is written %% (the units' specifier sign).
  string(REPLACE "\\" "\\\\" path "${path}")
  string(REPLACE "\"" "\\\"" path "${path}")
  string(REPLACE "%" "%%" path "${path}")
  set(${out} "\"${path}\"" PARENT_SCOPE)
endfunction()

tolkar_unit_path(tolkar-dictd TOLKAR_DICTD_UNIT)
tolkar_unit_path(tolkar-make-dictionary TOLKAR_MAKE_DICTIONARY_UNIT)
configure_file("${tolkar_source_dir}/systemd/tolkar-dictd.service.in"
               "${tolkar_generated_dir}/system/tolkar-dictd.service" @ONLY)
configure_file("${tolkar_source_dir}/systemd/tolkar-dictd.user.service.in"
               "${tolkar_generated_dir}/user/tolkar-dictd.service" @ONLY)
