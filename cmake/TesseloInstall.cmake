# What `cmake --install` puts in place on POSIX: the command tesselo (and tesselo-serve, which
# `tesselo serve` runs), the daemon lumenod, the in-process server libtesselo.so with the
# platform layer every one of them shares, the headers a host compiles against, lumenod's
# systemd user unit and the manual pages.
include(GNUInstallDirs)

# Installed programs and libraries find the platform layer beside them, wherever the prefix.
set(tesselo_installed_targets tesselo_server tesselo_platform)
if(TARGET lumenod)
    list(APPEND tesselo_installed_targets lumenod)
endif()
if(TARGET tesselo_cli)
    list(APPEND tesselo_installed_targets tesselo_cli tesselo_serve)
endif()
foreach(target IN LISTS tesselo_installed_targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    else()
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
endforeach()
install(TARGETS ${tesselo_installed_targets}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The headers keep their folders, so a host includes them as it does in the source tree
# ("control/TesseloCtrl.h") with include/tesselo on its include path.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tesselo
    FILES_MATCHING PATTERN "*.h"
    PATTERN "win32" EXCLUDE
    PATTERN "server" EXCLUDE)

# The unit names lumenod where it is installed: the prefix is known only at install time
# (`cmake --install --prefix`), so the unit is written then.
if(TARGET lumenod)
    set(unit ${PROJECT_BINARY_DIR}/driver/lumenod.service)
    install(CODE "
        file(READ \"${PROJECT_SOURCE_DIR}/driver/lumenod.service.in\" unit)
        string(REPLACE \"@BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" unit \"\${unit}\")
        file(WRITE \"${unit}\" \"\${unit}\")")
    install(FILES ${unit} DESTINATION ${CMAKE_INSTALL_LIBDIR}/systemd/user)
endif()

# Manual pages from each program's own --help, so they say what the program says. Built
# with the programs; without help2man there are none, and the build says so.
find_program(TESSELO_HELP2MAN help2man)
if(NOT TESSELO_HELP2MAN)
    message(WARNING "help2man not found: no manual pages for tesselo and lumenod")
    return()
endif()
set(tesselo_man_pages)
function(tesselo_man_page target program summary)
    if(NOT TARGET ${target})
        return()
    endif()
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        # A sanitizer's report at exit must not become part of the page, or fail it.
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${TESSELO_HELP2MAN} --no-info --no-discard-stderr
            --version-string=${PROJECT_VERSION} --name=${summary} --output=${page}
            $<TARGET_FILE:${target}>
        DEPENDS ${target}
        COMMENT "Manual page ${program}(1) from ${program} --help"
        VERBATIM)
    set(tesselo_man_pages ${tesselo_man_pages} ${page} PARENT_SCOPE)
endfunction()
tesselo_man_page(tesselo_cli tesselo "the command-line host of the Lumeno camera component")
tesselo_man_page(lumenod lumenod "the Lumeno camera device daemon")
if(tesselo_man_pages)
    add_custom_target(tesselo_man_pages ALL DEPENDS ${tesselo_man_pages})
    install(FILES ${tesselo_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
