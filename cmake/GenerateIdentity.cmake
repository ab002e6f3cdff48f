# Script mode: writes the identity translation unit of a program variant.
#   cmake -DIDENTITY_FILE=<file of set() lines> -DOUTPUT=<cpp> -P GenerateIdentity.cmake
# The file sets QUILLO_VERSION, QUILLO_UPDATE_ENDPOINT, QUILLO_UPDATE_PUBLIC_KEY
# and QUILLO_MAX_UPDATE_BYTES.
include(${IDENTITY_FILE})
include(${CMAKE_CURRENT_LIST_DIR}/BuildIdentity.cmake)
quillo_write_build_identity(${OUTPUT})
