# Read by CPack in a cross build: the package's Depends, from
# dpkg-shlibdeps over the programs as they are linked against the target's
# libraries.  Those come from Debian's cross packages (/usr/TRIPLE/lib),
# whose lists name the target's own packages with the architecture
# (libc6:arm64) or by the cross package's name (libgcc-s1-arm64-cross): the
# package depends on the target's own names, as it would built there.  The
# C++ library's list gives no version: the package asks for the one that
# came with the compiler, whose symbols the programs may use.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
set(work ${CPACK_PACKAGE_DIRECTORY}/shlibdeps)
file(MAKE_DIRECTORY ${work}/debian)
file(WRITE ${work}/debian/control
     "Source: ${CPACK_PACKAGE_NAME}\n\nPackage: ${CPACK_PACKAGE_NAME}\nArchitecture: any\n")
execute_process(
    COMMAND dpkg-shlibdeps --ignore-missing-info -O -l${CPACK_T2W_TARGET_LIBRARIES}
            -e ${CPACK_T2W_PROGRAMS}
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE substitution
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT substitution MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps failed on ${CPACK_T2W_PROGRAMS}:\n${errors}")
endif()
set(depends "${CMAKE_MATCH_1}")
string(REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" "" depends "${depends}")
string(REPLACE "-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}-cross" "" depends "${depends}")
string(REGEX REPLACE "libstdc\\+\\+6(,|$)" "libstdc++6 (>= ${CPACK_T2W_COMPILER_MAJOR})\\1"
       depends "${depends}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
