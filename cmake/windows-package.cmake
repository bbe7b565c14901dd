# The Windows download: a zip with both programs, stripped, the operator's
# README.txt (plain ASCII), the project's README, the licence and the man
# pages as plain text, every text with CR LF line ends so that any Windows
# editor and `type` show it right.
#
# The zip's top folder, which README.txt names in its steps.
set(T2W_WINDOWS_FOLDER ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
set(t2w_windows_texts)
function(t2w_windows_text input output)
    add_custom_command(
        OUTPUT ${CMAKE_BINARY_DIR}/windows-texts/${output}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${CMAKE_BINARY_DIR}/windows-texts/${output}
                ${ARGN} -P ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake
        DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake
        COMMENT "Writing ${output}")
    list(APPEND t2w_windows_texts ${CMAKE_BINARY_DIR}/windows-texts/${output})
    set(t2w_windows_texts ${t2w_windows_texts} PARENT_SCOPE)
endfunction()

configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
               ${CMAKE_BINARY_DIR}/windows-texts/README.txt.in @ONLY)
t2w_windows_text(${CMAKE_BINARY_DIR}/windows-texts/README.txt.in README.txt)
# The project's README holds characters beyond ASCII: UTF-8 with a
# byte-order mark, so that Notepad and `type` read it as UTF-8.
t2w_windows_text(${PROJECT_SOURCE_DIR}/README.md README-full.txt -DBYTE_ORDER_MARK=ON)
t2w_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
# The man pages as configured for this version (see man/CMakeLists.txt).
foreach(page tolvar2wendrith users-dump)
    t2w_windows_text(${PROJECT_BINARY_DIR}/man/${page}.1 ${page}.txt -DMAN_PAGE=ON)
endforeach()

add_custom_target(windows_texts ALL DEPENDS ${t2w_windows_texts})

# The debug information the zip's programs go without, kept beside the zip
# (build/windows/debug/NAME.exe.debug) for reading a crash from the field.
set(t2w_debug_files)
foreach(program tolvar2wendrith users-dump)
    set(debug_file ${CMAKE_BINARY_DIR}/debug/${program}.exe.debug)
    add_custom_command(
        OUTPUT ${debug_file}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debug
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${program}> ${debug_file}
        DEPENDS ${program}
        COMMENT "Keeping the debug information of ${program}.exe")
    list(APPEND t2w_debug_files ${debug_file})
endforeach()
add_custom_target(windows_debug_info ALL DEPENDS ${t2w_debug_files})
install(FILES ${t2w_windows_texts} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME ${T2W_WINDOWS_FOLDER})
# The programs in the zip carry no debug sections (the build tree's keep
# them, for the tests and a debugger).
set(CPACK_STRIP_FILES ON)
