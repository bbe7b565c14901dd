# Refuses a build tree whose ctest report would have a line wider than
# WIDTH columns, the width of a terminal that the report must not wrap in.
# The widest line of the report is a test's result line, and every result
# line is as wide as the one of the longest name, since ctest pads each
# name with dots to the longest (and to at least 30 characters):
#
#   " 27/508 Test  #27: NAME ........   Passed    0.12 sec"
#
# that is the count of tests done and the count of tests, both as wide as
# the count's digits, " Test ", the test's number as "#N" one wider, ": ",
# the padded name and 4 columns more, a status of 11 columns ("   Passed  ",
# "***Failed  ", "***Skipped ", "***Timeout ", "***Not Run ") and the time,
# 10 columns ("  0.12 sec") for a test that ends before 1000 s.  The check
# reads the names and their count from `ctest -N`, so it measures the tests
# as this build lists them, and names each test whose line would be too
# wide with the width it would take.
# Usage: cmake -DCTEST=ctest -DDIR=build/default -DWIDTH=100 -P ctest-width.cmake
set(statuses "   Passed  " "***Failed  " "***Skipped " "***Timeout " "***Not Run ")
set(time_width 10)
set(status_width 0)
foreach(status IN LISTS statuses)
    string(LENGTH "${status}" length)
    if(length GREATER status_width)
        set(status_width ${length})
    endif()
endforeach()

execute_process(COMMAND ${CTEST} -N --test-dir ${DIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${DIR}: ctest -N failed (${status}); its tests cannot be measured")
endif()
if(NOT listing MATCHES "Total Tests: ([0-9]+)")
    message(FATAL_ERROR "${DIR}: ctest -N gives no count of tests")
endif()
set(count ${CMAKE_MATCH_1})
string(LENGTH "${count}" digits)

string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" lines "${listing}")
set(names "")
set(longest 30)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${line}")
    list(APPEND names "${name}")
    string(LENGTH "${name}" length)
    if(length GREATER longest)
        set(longest ${length})
    endif()
endforeach()

# Everything on a result line but the padded name.
math(EXPR frame "3 * ${digits} + 10 + 4 + ${status_width} + ${time_width}")
math(EXPR widest "${frame} + ${longest}")
if(widest GREATER WIDTH)
    foreach(name IN LISTS names)
        string(LENGTH "${name}" length)
        math(EXPR width "${frame} + ${length}")
        if(width GREATER WIDTH)
            message("${width} columns: ${name}")
        endif()
    endforeach()
    math(EXPR room "${WIDTH} - ${frame}")
    message(FATAL_ERROR "ctest's result lines of the tests above are wider than ${WIDTH} columns: "
                        "with ${count} tests a name has room for ${room} characters")
endif()
message("ctest's widest line for these ${count} tests is ${widest} columns, within ${WIDTH}")
