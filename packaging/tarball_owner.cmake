# Run by cpack after it has written the packages (CPACK_POST_BUILD_SCRIPTS).
# The .deb's files belong to root whoever packs it, but CPack 3.25's
# tarball records the packing user as their owner, so the same commit
# packed by two users gave two tarballs. Each tarball is written again from
# its own content with root as the owner, its entries sorted by name and
# stamped with SOURCE_DATE_EPOCH, and compressed without a name or time
# stamp. (CMake 4.3 owns archive entries by root itself: CPACK_ARCHIVE_UID.)
find_program(TAR tar REQUIRED)
find_program(GZIP gzip REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  set(unpacked "${package}.unpacked")
  file(REMOVE_RECURSE "${unpacked}")
  file(MAKE_DIRECTORY "${unpacked}")
  # -p: the modes as packed, whatever this user's umask.
  execute_process(COMMAND "${TAR}" -xpzf "${package}" -C "${unpacked}" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB top RELATIVE "${unpacked}" "${unpacked}/*")
  # The top folder has no entry of its own in CPack's tarball: unpacking
  # made it with this user's umask.
  file(CHMOD "${unpacked}/${top}" DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  execute_process(
    COMMAND "${TAR}" --create --format=gnu --sort=name --owner=root:0 --group=root:0
            "--mtime=@$ENV{SOURCE_DATE_EPOCH}" -C "${unpacked}" ${top}
    COMMAND "${GZIP}" -9n
    OUTPUT_FILE "${package}.part"
    COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME "${package}.part" "${package}")
  file(REMOVE_RECURSE "${unpacked}")
endforeach()
