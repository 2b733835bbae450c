# Run by cpack between installing into its staging folder and packing it
# (CPACK_PRE_BUILD_SCRIPTS). The folders the install made are rwxr-xr-x:
# CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS asks for that, but the
# builder's umask still takes bits away from it (under umask 077 /usr/bin
# was packed drwx------).
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    file(CHMOD "${folder}" DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
