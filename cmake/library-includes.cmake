# Refuses a library file that includes anything of the host: the library
# (the files directly in the folder FOLDER) is code over bytes and streams,
# so it includes the C++ standard library's headers, which are named
# without a dot or a folder, and its own headers beside it.  A C or system
# header (<unistd.h>, <windows.h>, <sys/stat.h>, <emscripten/...>), the
# signals of <csignal>, and a header reached through a folder ("../host/...")
# are refused, each named with its file and line.
# Usage: cmake -DFOLDER=converter -P library-includes.cmake
file(GLOB files ${FOLDER}/*.cpp ${FOLDER}/*.hpp ${FOLDER}/*.hpp.in)
list(SORT files)
set(refused 0)
foreach(file ${files})
    file(STRINGS ${file} lines)
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
            continue()
        endif()
        set(opening "${CMAKE_MATCH_1}")
        set(header "${CMAKE_MATCH_2}")
        if((opening STREQUAL "<" AND (header MATCHES "[./]" OR header STREQUAL "csignal"))
           OR (opening STREQUAL "\"" AND header MATCHES "/"))
            file(RELATIVE_PATH shown ${FOLDER}/.. ${file})
            message("${shown}:${number}: ${line}")
            math(EXPR refused "${refused} + 1")
        endif()
    endforeach()
endforeach()
if(refused GREATER 0)
    message(FATAL_ERROR "the library includes a header of the host (above); it may include only "
                        "the C++ standard library and its own headers")
endif()
list(LENGTH files count)
message("${count} library files include no header of the host")
