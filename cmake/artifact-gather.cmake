# Gathers the artefacts that artifact-build.cmake left below BINARY_DIR into
# DIST, replacing what was there, with SHA256SUMS in the form `sha256sum
# --check` reads, in name order.
#
#   cmake -DBINARY_DIR=... -DDIST=... -P artifact-gather.cmake
file(GLOB artifacts ${BINARY_DIR}/*/artifact/*)
list(SORT artifacts)
file(REMOVE_RECURSE ${DIST})
file(MAKE_DIRECTORY ${DIST})
set(sums "")
foreach(artifact ${artifacts})
    get_filename_component(name ${artifact} NAME)
    file(COPY_FILE ${artifact} ${DIST}/${name})
    file(SHA256 ${artifact} sum)
    string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${DIST}/SHA256SUMS "${sums}")
message(STATUS "dist/:\n${sums}")
