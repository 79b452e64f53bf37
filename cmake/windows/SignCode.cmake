# Authenticode signatures on the Windows files, made with osslsigncode when
# the build is given a certificate (cmake/windows/README.md, "Signing a
# release"). Included at configure time (Deliverables.cmake) and by the
# scripts that sign (package.cmake, sign.cmake), with these variables set:
#
#   OSSLSIGNCODE        the osslsigncode program
#   SIGN_PKCS12         a PKCS#12 file (.p12, .pfx) holding the code-signing
#                       certificate, its chain and its key
#   SIGN_PASSWORD_FILE  a file holding the password of SIGN_PKCS12 (its first
#                       line); osslsigncode reads it there (-readpass), so
#                       that the password is on no command line, in no log
#                       and in no CMake cache
#   SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamp server, whose
#                       counter-signature keeps the signature valid after the
#                       certificate expires
#   SIGN_DESCRIPTION    the program's name, which Windows' elevation prompt shows
#   SIGN_URL            the maker's web page, stored with the signature
#
# tolvane_sign_file(file) signs one PE file (.exe, .dll) with SHA-256:
# osslsigncode writes a new file, <file>.signing, which then takes the
# file's place, so that a failed signature leaves no half-written file
# behind. Any failure stops the script or the configure step with a
# message that says what was wrong (a wrong password says so).
# tolvane_sign_check_files() stops when the certificate's or the password's
# file is not there; tolvane_sign_check(scratch_dir probe) also signs a copy
# of probe (a PE file), to find a wrong password or certificate at configure
# time rather than at the end of a build.

# The reason osslsigncode gave, in words a maker can act on.
function(tolvane_sign_failure out_var what output)
  if(output MATCHES "Wrong password|mac verify failure|Failed to read password")
    set(why "the password in TOLVANE_SIGN_PASSWORD_FILE (${SIGN_PASSWORD_FILE}) does not open "
            "TOLVANE_SIGN_PKCS12 (${SIGN_PKCS12}), or that file cannot be read")
  elseif(output MATCHES "Failed to read PKCS#12 file|Failed to read key or certificates")
    set(why "TOLVANE_SIGN_PKCS12 (${SIGN_PKCS12}) cannot be read as a PKCS#12 file "
            "holding a certificate and its key")
  else()
    set(why "osslsigncode failed")
  endif()
  string(JOIN "" why ${why})
  set(${out_var} "Could not sign ${what}: ${why}.\nosslsigncode said:\n${output}" PARENT_SCOPE)
endfunction()

function(tolvane_sign_file file)
  foreach(var OSSLSIGNCODE SIGN_PKCS12 SIGN_PASSWORD_FILE SIGN_DESCRIPTION SIGN_URL)
    if(NOT ${var})
      message(FATAL_ERROR "Signing ${file}: ${var} is not set")
    endif()
  endforeach()
  set(stamp)
  if(SIGN_TIMESTAMP_URL)
    set(stamp -ts "${SIGN_TIMESTAMP_URL}")
  endif()
  set(signed "${file}.signing")
  file(REMOVE "${signed}")
  execute_process(
    COMMAND "${OSSLSIGNCODE}" sign -pkcs12 "${SIGN_PKCS12}" -readpass "${SIGN_PASSWORD_FILE}"
            -h sha256 -n "${SIGN_DESCRIPTION}" -i "${SIGN_URL}" ${stamp}
            -in "${file}" -out "${signed}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${signed}")
    file(REMOVE "${signed}")
    tolvane_sign_failure(message "${file}" "${out}")
    message(FATAL_ERROR "${message}")
  endif()
  file(RENAME "${signed}" "${file}")
endfunction()

# The certificate's and the password's files are there, and so is
# osslsigncode.
function(tolvane_sign_check_files)
  foreach(var SIGN_PKCS12 SIGN_PASSWORD_FILE)
    if(NOT EXISTS "${${var}}" OR IS_DIRECTORY "${${var}}")
      message(FATAL_ERROR "TOLVANE_${var} is '${${var}}', which is not a file: "
              "the Windows files cannot be signed")
    endif()
  endforeach()
  if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "Signing the Windows files needs osslsigncode (Debian: osslsigncode)")
  endif()
endfunction()

function(tolvane_sign_check scratch_dir probe)
  tolvane_sign_check_files()
  file(MAKE_DIRECTORY "${scratch_dir}")
  cmake_path(GET probe FILENAME name)
  file(COPY_FILE "${probe}" "${scratch_dir}/${name}")
  tolvane_sign_file("${scratch_dir}/${name}")
  file(REMOVE "${scratch_dir}/${name}")
endfunction()
