# The Debian package: `cpack -G DEB` in the build folder makes pas2com_VERSION_amd64.deb from
# what `cmake --install` installs. The Depends line is made by dpkg-shlibdeps from the
# programs' shared libraries, plus libjs-codemirror, whose files the explorer's page loads.
# What is packaged is the installed programs, pas2com linked dynamically from any build folder
# (see PAS2COM_STATIC); tools/quickstart package adds Debian's hardening flags.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README's links name docs/..., and the explorer's page sends its reader to docs/trace.md:
# the documents keep that folder beside the README.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/map.md ${PROJECT_SOURCE_DIR}/docs/explorer.md ${PROJECT_SOURCE_DIR}/docs/editors.md
              ${PROJECT_SOURCE_DIR}/docs/trace.md ${PROJECT_SOURCE_DIR}/docs/library.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
file(GLOB PAS2COM_EXAMPLE_FILES ${PROJECT_SOURCE_DIR}/examples/*.pas ${PROJECT_SOURCE_DIR}/examples/*.out)
install(FILES ${PAS2COM_EXAMPLE_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Debian keeps changelogs and manual pages compressed with gzip -9n (no name, no time stamp,
# so the package is the same at every build).
set(PAS2COM_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${PAS2COM_CHANGELOG_GZ}
                   COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PAS2COM_CHANGELOG_GZ}
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(pas2com_changelog ALL DEPENDS ${PAS2COM_CHANGELOG_GZ})
install(FILES ${PAS2COM_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(CODE [[
  file(GLOB pages "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/man/man1/*.1")
  foreach(page IN LISTS pages)
    execute_process(COMMAND gzip -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pas2com)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "pas2com maintainers <maintainers@users.noreply.c-seed-426470be.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-pass compiler of a small Pascal subset to DOS .COM programs")
set(CPACK_PACKAGE_DESCRIPTION
    "pas2com compiles one Pascal source file into a DOS .COM program of 16-bit x86
real-mode code in one forward pass, and writes a detailed trace of its work.
The package also holds comrun, which runs the programs on Linux in an
emulated real-mode PC, pas2com-explorer, which shows source, trace, machine
code and the running program side by side in a browser or a terminal, and
pas2com-lsp, a language server for editors, with Vim and neovim files and
bash completions.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libjs-codemirror)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The package made the plain way, `cpack -G DEB` in this build folder, has no lintian error or
# warning (a sanitizer's build makes no package worth checking).
find_program(PAS2COM_LINTIAN lintian)
if(BUILD_TESTING AND PAS2COM_LINTIAN AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_test(NAME package.lintian
           COMMAND bash -c "rm -rf package-lintian && cpack -G DEB --config CPackConfig.cmake -B package-lintian >package-lintian.log 2>&1 || { cat package-lintian.log; exit 1; }
                            exec ${PAS2COM_LINTIAN} --fail-on error,warning package-lintian/pas2com_${PROJECT_VERSION}_amd64.deb"
           WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  set_tests_properties(package.lintian PROPERTIES LABELS packaging TIMEOUT 300)
endif()

# The package installed in a clean Debian 12 made by debootstrap (needs root and the Debian
# mirror; a few minutes): on with -DPAS2COM_PACKAGE_TEST=ON, then `ctest -L package`.
option(PAS2COM_PACKAGE_TEST "Test the Debian package in a debootstrap chroot" OFF)
if(PAS2COM_PACKAGE_TEST AND BUILD_TESTING)
  add_test(NAME package.cleanDebian
           COMMAND bash -c "mkdir -p package && cpack -G DEB --config CPackConfig.cmake -B package >package/cpack.log 2>&1 || { cat package/cpack.log; exit 1; }
                            exec bash ${PROJECT_SOURCE_DIR}/packaging/tests/package_test.sh package/pas2com_${PROJECT_VERSION}_amd64.deb"
           WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  set_tests_properties(package.cleanDebian PROPERTIES LABELS package TIMEOUT 900 SKIP_RETURN_CODE 77)
endif()
