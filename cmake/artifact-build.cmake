# Builds one release artefact from scratch and leaves it, with fixed
# archive metadata, as the one file in BINARY_DIR/artifact/:
#
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DPRESET=... -DGENERATOR=DEB|RPM|ZIP
#         -P artifact-build.cmake
#
# SOURCE_DATE_EPOCH must be set; every time the build writes is that one.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set")
endif()
set(epoch $ENV{SOURCE_DATE_EPOCH})
file(REMOVE_RECURSE ${BINARY_DIR})
file(MAKE_DIRECTORY ${BINARY_DIR})
set(log ${BINARY_DIR}/artifact.log)

# Runs a command with its output in the log; on failure shows the log's end.
function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR}
                    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
    file(APPEND ${log} "$ ${ARGN}\n${out}")
    if(NOT status EQUAL 0)
        string(LENGTH "${out}" length)
        if(length GREATER 6000)
            math(EXPR from "${length} - 6000")
            string(SUBSTRING "${out}" ${from} -1 out)
        endif()
        message(FATAL_ERROR "${ARGN} failed (${status}); the end of ${log}:\n${out}")
    endif()
endfunction()

run(${CMAKE_COMMAND} --preset ${PRESET} -B ${BINARY_DIR} -DT2W_REPRODUCIBLE=ON -DT2W_RELEASE=ON
    -DT2W_BUILD_TESTS=OFF)
run(${CMAKE_COMMAND} --build ${BINARY_DIR})
run(cpack --config ${BINARY_DIR}/CPackConfig.cmake -G ${GENERATOR} -B ${BINARY_DIR}/cpack)
file(GLOB made ${BINARY_DIR}/cpack/*.deb ${BINARY_DIR}/cpack/*.rpm ${BINARY_DIR}/cpack/*.zip)
list(LENGTH made count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "CPack made ${count} packages in ${BINARY_DIR}/cpack: ${made}")
endif()
get_filename_component(name ${made} NAME)
set(out ${BINARY_DIR}/artifact)
file(MAKE_DIRECTORY ${out})

# rpmbuild makes an RPM the same every time by itself (see
# packaging/CMakeLists.txt): every time in it is SOURCE_DATE_EPOCH, the
# files' modes and owners are the package's own.  It is taken as it is.
if(GENERATOR STREQUAL "RPM")
    file(COPY_FILE ${made} ${out}/${name})
    return()
endif()

# The archive is unpacked and packed again with every entry in name order,
# dated SOURCE_DATE_EPOCH, owned by root, with mode 0644 (0755 for folders
# and programs): what CPack writes otherwise carries the build's own times,
# owners and umask.
set(unpacked ${BINARY_DIR}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
if(GENERATOR STREQUAL "DEB")
    run(dpkg-deb --raw-extract ${made} ${unpacked})
else()
    run(${CMAKE_COMMAND} -E chdir ${unpacked} ${CMAKE_COMMAND} -E tar xf ${made})
endif()
run(find ${unpacked} -type d -exec chmod 0755 {} +)
run(find ${unpacked} -type f -perm /0111 -exec chmod 0755 {} +)
run(find ${unpacked} -type f ! -perm /0111 -exec chmod 0644 {} +)
run(find ${unpacked} -exec touch --no-dereference --date=@${epoch} {} +)
if(GENERATOR STREQUAL "DEB")
    # dpkg-deb sorts the entries, dates them SOURCE_DATE_EPOCH at the latest
    # and gives them to root.
    run(dpkg-deb --root-owner-group -Zxz --build ${unpacked} ${out}/${name})
else()
    # -X: no owners and no extra times; the zip's times are in UTC (TZ).
    execute_process(
        COMMAND find . -mindepth 1
        COMMAND sort
        WORKING_DIRECTORY ${unpacked}
        OUTPUT_VARIABLE entries)
    string(REGEX REPLACE "\n$" "" entries "${entries}")
    string(REPLACE "\n" ";" entries "${entries}")
    list(TRANSFORM entries REPLACE "^\\./" "")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -X -D -q -9 ${out}/${name} ${entries}
                    WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "zip failed (${status}) on ${name}")
    endif()
endif()
