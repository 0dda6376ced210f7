# One static library per subsystem folder under src/. Every .cpp below the
# folder belongs to it; headers are included as "<subsystem>/<area>/<file>.h".
function(tervio_subsystem name)
    cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    if(NOT sources)
        # A subsystem whose first sources are still to come.
        set(sources ${CMAKE_CURRENT_BINARY_DIR}/empty_${name}.cpp)
        file(WRITE ${sources} "// no sources yet\n")
    endif()
    add_library(tervio_${name} STATIC ${sources})
    target_include_directories(tervio_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tervio_${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# Tests of one subsystem: every sub-folder of tests/<subsystem>/ holding .cpp
# files becomes one test executable (files directly in the folder make one
# more), discovered into CTest.
function(tervio_subsystem_tests name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    set(groups "")
    foreach(f ${all})
        file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
        string(FIND "${rel}" "/" slash)
        if(slash EQUAL -1)
            set(group "main")
        else()
            string(SUBSTRING "${rel}" 0 ${slash} group)
        endif()
        list(APPEND groups ${group})
        list(APPEND files_${group} ${f})
    endforeach()
    list(REMOVE_DUPLICATES groups)
    foreach(group ${groups})
        set(target test_${name}_${group})
        add_executable(${target} ${files_${group}})
        # The sources of one test program compile as one unit: gtest and the
        # headers are parsed once, not once per file, which more than halves
        # the tests' build. Sources whose file-local helpers share names
        # with another source of their program build on their own (the
        # list in tests/CMakeLists.txt).
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
        foreach(f ${files_${group}})
            file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${f})
            if(rel IN_LIST TERVIO_TESTS_BUILT_ALONE)
                set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
        target_link_libraries(${target} PRIVATE tervio_test_support ${ARG_LIBS})
        # A position-dependent program starts without relocating its own
        # data: a third less start-up time for each of the many test runs.
        target_link_options(${target} PRIVATE -no-pie)
        # g++ 12 warns falsely inside <regex> at -O1 with the sanitizers.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
        endif()
        add_dependencies(${target} tervio_bundle)
        # One CTest test per suite, listed when ctest starts (see
        # TervioSuiteDiscovery.cmake). The environment is one variable: the
        # test main gives UBSan its options (stack traces, exemptions).
        set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
        file(GENERATE OUTPUT "${include_file}" CONTENT
"set(TERVIO_SUITE_EXE [==[$<TARGET_FILE:${target}>]==])
set(TERVIO_SUITE_PREFIX [==[${name}_${group}]==])
set(TERVIO_SUITE_OUT [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(TERVIO_SUITE_TIMEOUT 900)
set(TERVIO_SUITE_ENVIRONMENT [==[ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/TervioSuiteDiscovery.cmake]==])
")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
    endforeach()
endfunction()
