# Installed files besides the binary (man page, shell completions), the Debian package, and the
# tests that check them. Included by the top CMakeLists.txt after the driftbox target exists.

# The man page names the version it describes; PROJECT_VERSION stays the one place it lives.
configure_file(${PROJECT_SOURCE_DIR}/doc/driftbox.1.in
               ${PROJECT_BINARY_DIR}/doc/driftbox.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/doc/driftbox-ls.1.in
               ${PROJECT_BINARY_DIR}/doc/driftbox-ls.1 @ONLY)

install(FILES ${PROJECT_BINARY_DIR}/doc/driftbox.1 ${PROJECT_BINARY_DIR}/doc/driftbox-ls.1
        DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/driftbox.bash
        DESTINATION share/bash-completion/completions
        RENAME driftbox)
install(FILES ${PROJECT_SOURCE_DIR}/completion/driftbox-ls.bash
        DESTINATION share/bash-completion/completions
        RENAME driftbox-ls)
# fish reads share/fish/vendor_completions.d below /usr and /usr/local alike.
install(FILES ${PROJECT_SOURCE_DIR}/completion/driftbox.fish
              ${PROJECT_SOURCE_DIR}/completion/driftbox-ls.fish
        DESTINATION share/fish/vendor_completions.d)
# zsh searches share/zsh/site-functions below /usr/local, but below /usr Debian's zsh searches
# share/zsh/vendor-completions instead. cmake --install takes the first (the default
# components, under /usr/local unless told otherwise); the package takes the second only.
install(FILES ${PROJECT_SOURCE_DIR}/completion/_driftbox ${PROJECT_SOURCE_DIR}/completion/_driftbox-ls
        DESTINATION share/zsh/site-functions
        COMPONENT zsh_site_functions)
install(FILES ${PROJECT_SOURCE_DIR}/completion/_driftbox ${PROJECT_SOURCE_DIR}/completion/_driftbox-ls
        DESTINATION share/zsh/vendor-completions
        COMPONENT zsh_vendor_completions EXCLUDE_FROM_ALL)

# The package's copyright file: driftbox's license and, in a static build, the notices of the
# simdjson linked into the binary (Debian's copyright file of the same simdjson, which names
# every license in its source and where Debian keeps their texts).
set(debian_copyright ${PROJECT_BINARY_DIR}/debian/copyright)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE debian_copyright_text)
if(DRIFTBOX_STATIC)
  set(DRIFTBOX_SIMDJSON_COPYRIGHT /usr/share/doc/libsimdjson-dev/copyright CACHE FILEPATH
      "Debian's copyright file of the simdjson that a static build links in")
  file(READ ${DRIFTBOX_SIMDJSON_COPYRIGHT} simdjson_copyright_text)
  string(APPEND debian_copyright_text
         "\n/usr/bin/driftbox is linked statically with simdjson ${simdjson_VERSION}, built from "
         "Debian's source\npackage of simdjson, and so is /usr/bin/driftbox-ls. Its copyright file follows.\n\n"
         "${simdjson_copyright_text}")
endif()
file(WRITE ${debian_copyright} "${debian_copyright_text}")
install(FILES ${debian_copyright}
        DESTINATION share/doc/driftbox
        COMPONENT deb_copyright EXCLUDE_FROM_ALL)

# One binary Debian package: cpack -G DEB.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME driftbox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "driftbox developers <driftbox@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "port a coding-agent session between claude, codex and grok")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
# One package of the listed components: everything installed without a component name
# (Unspecified) and the zsh completion's Debian place, not its /usr/local one.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified zsh_vendor_completions deb_copyright)

set(CPACK_DEBIAN_PACKAGE_NAME driftbox)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_FILE_NAME driftbox_${PROJECT_VERSION}_amd64.deb)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "driftbox developers <driftbox@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# What dpkg-shlibdeps reports for the built binary; libsimdjson14 is the package that ships the
# libsimdjson.so.14 the binary links (dpkg -S). Written out rather than computed at packaging
# time so that building the package needs nothing beyond CMake. The static binary loads no
# shared library, so its package depends on nothing.
if(NOT DRIFTBOX_STATIC)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libsimdjson14 (>= 2.0.1), libstdc++6 (>= 11)")
endif()
# The bash completion is loaded by bash-completion; without it the file is only there to source.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
# CPack puts the summary line in front of this.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "driftbox reads a conversation recorded by one coding-agent command-line tool
(Claude Code, Codex CLI or Grok CLI) and writes it into the session store of
another as a brand-new session that the other tool can resume. Tool calls
and tool results are flattened into the text of the turns, and Claude Code's
images into a marker; existing sessions are never changed.")

include(CPack)

# The checks of the installed layout, the man page, the completion and the package. Each part
# exits 77 (skipped) when a program it needs is missing.
if(DRIFTBOX_TESTS)
  set(packaging_test ${PROJECT_SOURCE_DIR}/tests/packaging_test.sh)
  set(packaging_args
      ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
      ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} $<IF:$<BOOL:${DRIFTBOX_STATIC}>,static,shared>)
  foreach(part man bash_completion zsh_completion fish_completion install deb)
    add_test(NAME packaging.${part}
             COMMAND bash ${packaging_test} ${part} ${packaging_args})
    set_tests_properties(packaging.${part} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
  # Both run the install rules of this build tree; one at a time keeps install_manifest.txt and
  # the staging folders out of each other's way.
  set_tests_properties(packaging.install packaging.deb PROPERTIES RESOURCE_LOCK driftbox_install)
endif()
