# What --version says about the build besides the version: the commit the
# source tree was checked out at, the target the compiler builds for and
# whether this is a release build.  Read at configure time from the tree
# and the compiler, never from the clock, so that two builds of the same
# commit say the same.
#
# Sets T2W_BUILD_COMMIT (the commit abbreviated to 12 digits, with
# "-modified" when tracked files differ from it; empty when the tree is no
# git checkout of its own), T2W_BUILD_TARGET (the compiler's target triple)
# and T2W_BUILD_KIND ("release" or "development").

option(T2W_RELEASE "A release build: --version calls it one" OFF)
if(T2W_RELEASE)
    set(T2W_BUILD_KIND release)
else()
    set(T2W_BUILD_KIND development)
endif()

set(T2W_BUILD_COMMIT "")
find_package(Git QUIET)
if(Git_FOUND)
    # Only a tree that is the top of its own checkout names a commit: a
    # tarball unpacked inside some other repository must not take that
    # repository's commit.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${PROJECT_SOURCE_DIR}" here)
    endif()
    if(status EQUAL 0 AND top STREQUAL here)
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 --verify HEAD
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE status ERROR_QUIET)
        if(status EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
            set(T2W_BUILD_COMMIT ${commit})
            execute_process(COMMAND ${GIT_EXECUTABLE} --no-optional-locks status --porcelain
                                    --untracked-files=no
                            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                            OUTPUT_VARIABLE changes RESULT_VARIABLE status ERROR_QUIET)
            if(NOT status EQUAL 0 OR NOT changes STREQUAL "")
                string(APPEND T2W_BUILD_COMMIT -modified)
            endif()
            # Configured again when HEAD moves (a checkout), the branch
            # moves (a commit) or the index changes (files staged).
            execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --symbolic-full-name HEAD
                            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                            OUTPUT_VARIABLE ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            foreach(name HEAD index packed-refs ${ref})
                execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute
                                        --git-path ${name}
                                WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                                OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE
                                ERROR_QUIET)
                if(path AND EXISTS "${path}")
                    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY
                                 CMAKE_CONFIGURE_DEPENDS "${path}")
                endif()
            endforeach()
        endif()
    endif()
endif()

# The triple as GCC and clang name it (x86_64-linux-gnu, aarch64-linux-gnu,
# arm-linux-gnueabihf, x86_64-w64-mingw32); a compiler that cannot say is
# named by the system CMake builds for.
set(T2W_BUILD_TARGET "")
if(CMAKE_CXX_COMPILER_TARGET)
    set(T2W_BUILD_TARGET ${CMAKE_CXX_COMPILER_TARGET})
else()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                    OUTPUT_VARIABLE T2W_BUILD_TARGET OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0 OR NOT T2W_BUILD_TARGET MATCHES "^[A-Za-z0-9_.-]+$")
        set(T2W_BUILD_TARGET "")
    endif()
endif()
if(T2W_BUILD_TARGET STREQUAL "")
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_SYSTEM_NAME}" T2W_BUILD_TARGET)
endif()
