# Signs one file in place (SignCode.cmake): run by makensis on the
# uninstaller and on the installer as soon as it has written them
# (!uninstfinalize, !finalize in installer.nsi), with the variables of
# SignCode.cmake and FILE:
#   cmake -DFILE=<file> -DOSSLSIGNCODE=... -DSIGN_PKCS12=... -P sign.cmake
include("${CMAKE_CURRENT_LIST_DIR}/SignCode.cmake")
if(NOT FILE)
  message(FATAL_ERROR "FILE is not set")
endif()
tolvane_sign_file("${FILE}")
