# Run by ctest before the tests (TEST_INCLUDE_FILES): lists the suites of one
# test program and adds one test per suite. A suite runs in one process:
# thousands of sanitized program starts cost more than many of the tests.
# The list is kept beside the program and made again when the program is
# newer or the environment changed.
#
# In: TERVIO_SUITE_EXE (the program), TERVIO_SUITE_PREFIX (test name
# prefix), TERVIO_SUITE_OUT (the kept list), TERVIO_SUITE_TIMEOUT,
# TERVIO_SUITE_ENVIRONMENT.

if(NOT EXISTS "${TERVIO_SUITE_EXE}")
    add_test("${TERVIO_SUITE_PREFIX}:NOT_BUILT" "${TERVIO_SUITE_EXE}")
    return()
endif()

# The list also holds the tests' environment: a build that changes it (and
# not the program) lists again, so no test runs with the old one.
string(MD5 suite_key "${TERVIO_SUITE_TIMEOUT};${TERVIO_SUITE_ENVIRONMENT}")
set(kept_key "")
if(EXISTS "${TERVIO_SUITE_OUT}")
    file(STRINGS "${TERVIO_SUITE_OUT}" kept_key LIMIT_COUNT 1)
endif()
if(NOT kept_key STREQUAL "# ${suite_key}" OR "${TERVIO_SUITE_EXE}" IS_NEWER_THAN "${TERVIO_SUITE_OUT}")
    execute_process(COMMAND "${TERVIO_SUITE_EXE}" --gtest_list_tests
                    TIMEOUT 120
                    OUTPUT_VARIABLE listing
                    ERROR_VARIABLE listing_errors
                    RESULT_VARIABLE listing_result)
    if(NOT listing_result EQUAL 0)
        # A program that cannot list its tests fails as one test, visibly.
        add_test("${TERVIO_SUITE_PREFIX}:LISTING_FAILED" "${TERVIO_SUITE_EXE}" --gtest_list_tests)
        return()
    endif()
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(content "# ${suite_key}\n")
    foreach(line IN LISTS lines)
        # Suite lines start in the first column and end with "."; typed and
        # parameterised suites carry a comment after it.
        if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
            set(suite "${CMAKE_MATCH_1}")
            # A suite named "...Alone" runs with no other test beside it: it
            # holds the program to what another program on the same display
            # reads at the same moment, which a loaded machine skews.
            set(alone "")
            if(suite MATCHES "Alone$")
                set(alone " RUN_SERIAL TRUE")
            endif()
            string(APPEND content
                "add_test([==[${TERVIO_SUITE_PREFIX}:${suite}]==] [==[${TERVIO_SUITE_EXE}]==] "
                "[==[--gtest_filter=${suite}.*]==])\n"
                "set_tests_properties([==[${TERVIO_SUITE_PREFIX}:${suite}]==] PROPERTIES "
                "TIMEOUT ${TERVIO_SUITE_TIMEOUT}${alone} ENVIRONMENT "
                "[==[${TERVIO_SUITE_ENVIRONMENT}]==])\n")
        endif()
    endforeach()
    file(WRITE "${TERVIO_SUITE_OUT}" "${content}")
endif()
include("${TERVIO_SUITE_OUT}")
