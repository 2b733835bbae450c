# Run by cpack after it has written the packages (CPACK_POST_BUILD_SCRIPTS),
# so that they do not depend on who packs them, nor with which umask.
find_program(TAR tar REQUIRED)
find_program(GZIP gzip REQUIRED)
find_program(DD dd REQUIRED)

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.tar\\.gz$")
    # CPack 3.25 records the packing user as the owner of the tarball's
    # files (the .deb's belong to root). The tarball is written again from
    # its own content with root as the owner, its entries sorted by name and
    # stamped with SOURCE_DATE_EPOCH, and compressed without a name or time
    # stamp. (CMake 4.3 owns archive entries by root itself.)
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
  elseif(package MATCHES "\\.deb$")
    # A .deb is an ar archive: CPack 3.25 gives each member the mode its file
    # had when packing, that is the umask's. Each member header's mode field
    # (8 bytes at offset 40 of its 60) becomes 100644, as dpkg-deb writes it.
    set(mode_file "${package}.mode")
    file(WRITE "${mode_file}" "100644  ")
    file(SIZE "${package}" end)
    set(at 8) # after "!<arch>\n"
    while(at LESS end)
      file(READ "${package}" header OFFSET ${at} LIMIT 60)
      string(SUBSTRING "${header}" 48 10 size)
      string(STRIP "${size}" size)
      if(NOT size MATCHES "^[0-9]+$" OR NOT header MATCHES "`\n$")
        message(FATAL_ERROR "${package}: no ar member header at byte ${at}")
      endif()
      math(EXPR mode_at "${at} + 40")
      execute_process(COMMAND "${DD}" "of=${package}" bs=1 seek=${mode_at} conv=notrunc status=none
        INPUT_FILE "${mode_file}" COMMAND_ERROR_IS_FATAL ANY)
      # Members are padded to an even size.
      math(EXPR at "${at} + 60 + ${size} + ${size} % 2")
    endwhile()
    file(REMOVE "${mode_file}")
  endif()
endforeach()
