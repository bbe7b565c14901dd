# Writes a text file for the Windows download: the file as it is, or a man
# page rendered by groff as plain text, with CR LF line ends.
#
#   cmake -DINPUT=... -DOUTPUT=... [-DMAN_PAGE=ON] [-DBYTE_ORDER_MARK=ON]
#         -P windows-text.cmake
if(MAN_PAGE)
    execute_process(
        COMMAND groff -man -Tascii -P-cbou -rLL=78n -rcR=1 ${INPUT}
        OUTPUT_VARIABLE text
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "groff failed on ${INPUT}")
    endif()
else()
    file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(BYTE_ORDER_MARK)
    string(ASCII 239 187 191 mark)
    string(PREPEND text "${mark}")
endif()
file(WRITE ${OUTPUT} "${text}")
