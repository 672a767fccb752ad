# What a release holds and how it is made. `cmake --workflow --preset package` builds the Linux
# programs here, the Windows ones in a cross build of their own, and the viewer page, then
# writes tolvex-<version>-linux-x86_64.tar.gz and tolvex-<version>-win64.zip in build/package.

option(TOLVEX_PACKAGE "Also build the Windows programs and the viewer page, for the release packages" OFF)
set(TOLVEX_VIEWER_DIR "" CACHE PATH
    "The built viewer (tolvex-viewer.html, THIRD-PARTY-NOTICES.txt) that the packages hold")

if(TOLVEX_PACKAGE)
    # The page is built with the Node.js on the machine, from the locked packages.
    find_program(NPM npm REQUIRED)
    set(TOLVEX_VIEWER_DIR ${PROJECT_SOURCE_DIR}/viewer/dist CACHE PATH "" FORCE)
    file(GLOB viewer_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/viewer/src/*)
    add_custom_command(
        OUTPUT ${TOLVEX_VIEWER_DIR}/tolvex-viewer.html ${TOLVEX_VIEWER_DIR}/THIRD-PARTY-NOTICES.txt
        COMMAND ${NPM} ci --no-audit --no-fund
        COMMAND ${NPM} run build
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/viewer
        DEPENDS ${viewer_sources} ${PROJECT_SOURCE_DIR}/viewer/build.js
                ${PROJECT_SOURCE_DIR}/viewer/package-lock.json
        COMMENT "Building the viewer page")
    add_custom_target(viewer_page ALL
        DEPENDS ${TOLVEX_VIEWER_DIR}/tolvex-viewer.html ${TOLVEX_VIEWER_DIR}/THIRD-PARTY-NOTICES.txt)

    include(ExternalProject)
    ExternalProject_Add(windows_programs
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${CMAKE_BINARY_DIR}/win64
        INSTALL_DIR ${CMAKE_BINARY_DIR}/win64-stage
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
                   -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
                   -DTOLVEX_VIEWER_DIR=${TOLVEX_VIEWER_DIR} -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
        INSTALL_COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR> --strip
        BUILD_ALWAYS ON
        DEPENDS viewer_page)
endif()

# One folder: the two programs, the guide, the licence, the viewer page and its notices.
install(TARGETS tolvex tolvex-source RUNTIME DESTINATION .)
if(WIN32)
    # Windows users read these in Notepad: Windows line ends.
    configure_file(packaging/README-windows.txt README.txt @ONLY NEWLINE_STYLE CRLF)
    configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
            DESTINATION .)
else()
    # The README with the pages it links to.
    install(FILES README.md DESTINATION .)
    install(DIRECTORY docs/ DESTINATION docs)
    install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
endif()
if(TOLVEX_VIEWER_DIR)
    set(notices ${TOLVEX_VIEWER_DIR}/THIRD-PARTY-NOTICES.txt)
    if(WIN32) # with Windows line ends, made when the page is (after this is configured)
        add_custom_command(OUTPUT THIRD-PARTY-NOTICES.txt
            COMMAND ${CMAKE_COMMAND} -DIN=${notices} -DOUT=THIRD-PARTY-NOTICES.txt
                    -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
            DEPENDS ${notices})
        add_custom_target(windows_notices ALL DEPENDS THIRD-PARTY-NOTICES.txt)
        set(notices ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
    endif()
    install(FILES ${TOLVEX_VIEWER_DIR}/tolvex-viewer.html ${notices} DESTINATION .)
endif()

if(TOLVEX_PACKAGE)
    set(CPACK_PACKAGE_NAME tolvex)
    set(CPACK_PACKAGE_VENDOR "the tolvex developers")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
    set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME tolvex-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
    set(CPACK_STRIP_FILES ON)
    set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
    include(CPack)
    # The zip holds what the cross build installed; CPack reads this with --config.
    configure_file(packaging/CPackWin64.cmake.in ${CMAKE_BINARY_DIR}/CPackConfigWin64.cmake @ONLY)
endif()
