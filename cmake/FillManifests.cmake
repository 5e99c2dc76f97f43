# Fills in the package managers' manifests from the built files: the version, the
# download names and the SHA-256 of the installer (winget) and of the portable zip
# (Scoop). Run by the build after both are made:
# cmake -DVERSION=... -DSETUP=<installer> -DZIP=<zip> -DRELEASE_URL=... -DHOMEPAGE=...
#       -DTEMPLATES=<packaging folder> -DOUT=<output folder> -P FillManifests.cmake
foreach(input VERSION SETUP ZIP RELEASE_URL HOMEPAGE TEMPLATES OUT)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "pass -D${input}=...")
  endif()
endforeach()

set(DIRSHIFT_VERSION ${VERSION})
set(DIRSHIFT_RELEASE_URL ${RELEASE_URL})
set(DIRSHIFT_HOMEPAGE ${HOMEPAGE})
get_filename_component(DIRSHIFT_SETUP_NAME ${SETUP} NAME)
get_filename_component(DIRSHIFT_ZIP_NAME ${ZIP} NAME)
# winget writes hashes in capitals; Scoop takes either.
file(SHA256 ${SETUP} DIRSHIFT_SETUP_SHA256)
string(TOUPPER ${DIRSHIFT_SETUP_SHA256} DIRSHIFT_SETUP_SHA256)
file(SHA256 ${ZIP} DIRSHIFT_ZIP_SHA256)

configure_file(${TEMPLATES}/winget/Dirshift.Dirshift.yaml.in ${OUT}/winget/Dirshift.Dirshift.yaml @ONLY)
configure_file(${TEMPLATES}/scoop/dirshift.json.in ${OUT}/scoop/dirshift.json @ONLY)
