# The Windows download: a zip with both programs, the README, the licence
# and the man pages as plain text, every text with CR LF line ends so that
# any Windows editor shows it right.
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

t2w_windows_text(${PROJECT_SOURCE_DIR}/README.md README.txt)
t2w_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
# The man pages as configured for this version (see man/CMakeLists.txt).
foreach(page tolvar2wendrith users-dump)
    t2w_windows_text(${PROJECT_BINARY_DIR}/man/${page}.1 ${page}.txt -DMAN_PAGE=ON)
endforeach()

add_custom_target(windows_texts ALL DEPENDS ${t2w_windows_texts})
install(FILES ${t2w_windows_texts} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
