# A library the program opens when it first calls into it (dlopen), not at
# exec: `target` compiles against the pkg-config module found as `prefix`
# (its include folders and flags) without linking it, and gets the module's
# library names, as the dynamic loader knows them (their SONAME), in the
# definition `define` (':' between them). The sources then reach the
# library's functions through platform/LibraryOnFirstUse.h. ONLY names the
# module's libraries to open (as in -l), where it lists others it builds on.
function(tervio_library_on_first_use target scope prefix define)
    cmake_parse_arguments(ARG "" "" "ONLY" ${ARGN})
    target_include_directories(${target} SYSTEM ${scope} ${${prefix}_INCLUDE_DIRS})
    target_compile_options(${target} ${scope} ${${prefix}_CFLAGS_OTHER})
    set(sonames "")
    foreach(library ${${prefix}_LINK_LIBRARIES})
        if(ARG_ONLY)
            get_filename_component(file ${library} NAME)
            string(REGEX REPLACE "^lib(.+)\\.so(\\..*)?$" "\\1" base "${file}")
            if(NOT base IN_LIST ARG_ONLY)
                continue()
            endif()
        endif()
        execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library}
                        OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed ERROR_QUIET)
        if(NOT failed AND dynamic MATCHES "SONAME +([^\n ]+)")
            list(APPEND sonames ${CMAKE_MATCH_1})
        else()
            message(FATAL_ERROR "${prefix}: no library name (SONAME) in ${library}")
        endif()
    endforeach()
    if(NOT sonames)
        message(FATAL_ERROR "${prefix}: no library to open on first use")
    endif()
    list(JOIN sonames ":" joined)
    target_compile_definitions(${target} PRIVATE ${define}="${joined}")
    target_link_libraries(${target} ${scope} ${CMAKE_DL_LIBS})
endfunction()
