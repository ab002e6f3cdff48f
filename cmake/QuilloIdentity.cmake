# The program's identity, one source for all of it: CMake cache variables with
# the project's defaults, turned into a generated header (product name, bundle
# id) and one generated translation unit (version, update endpoint, update
# key, download cap). Release builds set them on the command line
# (scripts/release.sh); nothing else in the tree repeats them.

set(QUILLO_PRODUCT_NAME "Quillo" CACHE STRING "Product name shown to the user")
set(QUILLO_BUNDLE_ID "app.quillo.desktop" CACHE STRING "Reverse-domain application identifier")
set(QUILLO_UPDATE_ENDPOINT
    "https://updates.quillo.app/api/update?target={{target}}&arch={{arch}}&current_version={{current_version}}"
    CACHE STRING "Release endpoint template (https://, or http:// to a loopback address)")
# The project's release key (minisign public-key file, in base64). Its
# secret half is never in the tree; scripts/release.sh reads it from a path.
set(QUILLO_UPDATE_PUBLIC_KEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRDM4MDIzRUE5MEUyMjE2QwpSV1JzSWVLUTZpT0EwMnJpOVJrZVlpMllhMFp4cndrVFl2MDdvWElLb1phMStxVmNRMld2NGQ4Ugo="
    CACHE STRING "Update signing key: the minisign public-key file in base64")
set(QUILLO_MAX_UPDATE_BYTES "268435456" CACHE STRING "Largest update package downloaded, in bytes")

include(${CMAKE_CURRENT_LIST_DIR}/BuildIdentity.cmake)
