# quillo_write_build_identity(<output>): the generated translation unit of one
# identity (version, update endpoint, update key, download cap). Used at
# configure time for the program and in script mode for program variants.
set(QUILLO_IDENTITY_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../src/core/common/build_identity.cpp.in)

# Writes the translation unit for one identity. Every QUILLO_* value above
# must be set in the calling scope.
function(quillo_write_build_identity output)
  foreach(var QUILLO_VERSION QUILLO_UPDATE_ENDPOINT QUILLO_UPDATE_PUBLIC_KEY QUILLO_MAX_UPDATE_BYTES)
    if("${${var}}" STREQUAL "")
      message(FATAL_ERROR "${var} is not set")
    endif()
  endforeach()
  if(NOT QUILLO_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+(-[0-9A-Za-z.-]+)?(\\+[0-9A-Za-z.-]+)?$")
    message(FATAL_ERROR "QUILLO_VERSION \"${QUILLO_VERSION}\" is not a semantic version")
  endif()
  if(NOT QUILLO_MAX_UPDATE_BYTES MATCHES "^[0-9]+$")
    message(FATAL_ERROR "QUILLO_MAX_UPDATE_BYTES must be a number of bytes")
  endif()
  configure_file(${QUILLO_IDENTITY_TEMPLATE} ${output} @ONLY)
endfunction()

