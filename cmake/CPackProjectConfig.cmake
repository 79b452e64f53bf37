# Read by cpack as it packs (CPACK_PROJECT_CONFIG_FILE, cmake/Packaging.cmake).
# CPack writes SOURCE_DATE_EPOCH, from the environment, as the time of the
# package's members and files: set here from the commit where the maker has
# not set it (SourceDateEpoch.cmake), so that two builds of one commit give
# the same .deb.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  include("${CPACK_TOLVANE_SOURCE_DIR}/cmake/SourceDateEpoch.cmake")
  tolvane_source_date_epoch(tolvane_epoch "${CPACK_TOLVANE_SOURCE_DIR}")
  set(ENV{SOURCE_DATE_EPOCH} "${tolvane_epoch}")
endif()
