# Run by CPack once the files are installed into its staging folder and
# before it packs them (CPACK_PRE_BUILD_SCRIPTS): with SOURCE_DATE_EPOCH
# set, every file and folder there is dated that time.  The install keeps
# each file's own time, which for a file taken from the source tree is the
# time of its checkout, so two checkouts of one commit would differ;
# rpmbuild only lowers later times to SOURCE_DATE_EPOCH.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    return()
endif()
execute_process(
    COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -exec touch --no-dereference
            --date=@$ENV{SOURCE_DATE_EPOCH} {} +
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot date the files in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
