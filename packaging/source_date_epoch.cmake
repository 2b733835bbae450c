# Read by cpack before it writes each package (CPACK_PROJECT_CONFIG_FILE):
# the time stamp of every file in the packages, unless the environment
# gives one already (SOURCE_DATE_EPOCH, as a distribution's build sets it).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
# Looked up when packing, not when configuring, so that a commit made since
# is not packed with the date of the one before.
execute_process(COMMAND git -C "${CPACK_RAMPSUM_ODDRANK_SOURCE_DIR}" log -1 --format=%ct
  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_status ERROR_QUIET)
if(NOT git_status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
  set(epoch "${CPACK_RAMPSUM_ODDRANK_CHANGELOG_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
