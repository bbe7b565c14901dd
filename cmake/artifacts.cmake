# `cmake --workflow --preset artifacts`: every release artefact, built from
# scratch in a folder of its own below this build's and gathered into dist/
# at the top of the source tree with SHA256SUMS.  Two builds of the same
# commit give the same bytes, wherever and whenever they run: the time of
# the commit stands for every time written (SOURCE_DATE_EPOCH), the folders
# are named by fixed names in what the compilers write, and the archives
# hold fixed times, order and owners.
find_package(Git REQUIRED)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(t2w_epoch $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(
        COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE t2w_epoch
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT t2w_epoch MATCHES "^[0-9]+$")
        message(FATAL_ERROR "the time of the commit is unknown (no git history here): "
                            "set SOURCE_DATE_EPOCH to it")
    endif()
endif()
# The commit is read again whenever it changes.
if(EXISTS ${PROJECT_SOURCE_DIR}/.git)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/.git/HEAD)
endif()

set(t2w_dist ${PROJECT_SOURCE_DIR}/dist)
# Each artefact: its name, the configure preset it is built with, the
# CPack generator.
set(t2w_artifacts
    deb-amd64 package DEB
    deb-arm64 package-arm64 DEB
    deb-armhf package-armhf DEB
    rpm-x86_64 package RPM
    rpm-aarch64 package-arm64 RPM
    windows-zip windows ZIP
    web-zip web ZIP)
add_custom_target(artifacts ALL
    COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${CMAKE_BINARY_DIR} -DDIST=${t2w_dist}
            -P ${PROJECT_SOURCE_DIR}/cmake/artifact-gather.cmake
    COMMENT "Gathering the artefacts into dist/ with SHA256SUMS"
    VERBATIM)
# Built afresh every time, side by side, in a fixed locale and time zone;
# emscripten finds its node modules where the web preset says.
while(t2w_artifacts)
    list(POP_FRONT t2w_artifacts name preset generator)
    add_custom_target(artifact-${name}
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${t2w_epoch} LC_ALL=C.UTF-8 TZ=UTC
                NODE_PATH=/usr/share/nodejs
                ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                -DBINARY_DIR=${CMAKE_BINARY_DIR}/${name} -DPRESET=${preset}
                -DGENERATOR=${generator} -P ${PROJECT_SOURCE_DIR}/cmake/artifact-build.cmake
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        COMMENT "Building ${name}"
        VERBATIM)
    add_dependencies(artifacts artifact-${name})
endwhile()
