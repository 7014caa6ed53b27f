# What an installation holds besides the programs, and the Debian package made from it
# (scripts/package.sh builds it).

set(QRAX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/qrax)
option(QRAX_COMPRESS_DOCS "Install the manual pages and the changelog compressed (gzip -9n), as Debian wants" OFF)

# The manual pages of docs/man/ (tests/scripts/man_pages_test.sh checks them).
file(GLOB QRAX_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1
     ${PROJECT_SOURCE_DIR}/docs/man/*.5)
set(QRAX_GZ_OUTPUTS)
if(QRAX_COMPRESS_DOCS)
  find_program(QRAX_GZIP gzip REQUIRED)
endif()

# Installs one file under destination, compressed when asked.
function(qrax_install_doc source destination)
  if(QRAX_COMPRESS_DOCS)
    get_filename_component(name ${source} NAME)
    set(gz ${PROJECT_BINARY_DIR}/packaging/${destination}/${name}.gz)
    # -n leaves name and time out, so the same page always gives the same bytes.
    add_custom_command(OUTPUT ${gz}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/${destination}
                       COMMAND ${QRAX_GZIP} -9n -c ${source} > ${gz}
                       DEPENDS ${source} VERBATIM)
    set(QRAX_GZ_OUTPUTS ${QRAX_GZ_OUTPUTS} ${gz} PARENT_SCOPE)
    install(FILES ${gz} DESTINATION ${destination})
  else()
    install(FILES ${source} DESTINATION ${destination})
  endif()
endfunction()

foreach(page IN LISTS QRAX_MAN_PAGES)
  string(REGEX MATCH "[0-9]$" section ${page})
  qrax_install_doc(${page} ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
qrax_install_doc(${PROJECT_SOURCE_DIR}/packaging/changelog ${QRAX_DOC_DIR})
if(QRAX_GZ_OUTPUTS)
  add_custom_target(qrax_compressed_docs ALL DEPENDS ${QRAX_GZ_OUTPUTS})
endif()

# The node directory an installed qrax uses when QRAX_HOME is not set.
if(IS_ABSOLUTE "${QRAX_DEFAULT_HOME}")
  install(DIRECTORY DESTINATION ${QRAX_DEFAULT_HOME})
endif()

install(FILES README.md DESTINATION ${QRAX_DOC_DIR})
install(FILES packaging/copyright DESTINATION ${QRAX_DOC_DIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME qrax)
install(DIRECTORY examples/package/ DESTINATION ${QRAX_DOC_DIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qrax)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Q-Rax developers <q-rax@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file-echo processor for FidoNet-technology networks")
# The synopsis is the summary; CPack indents these lines and writes the empty one as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Q-Rax checks the TIC files a FidoNet mailer such as binkd received, places
the files into their file areas and forwards them to the downlinks
(Bink-style outbound, file boxes, TOBESENT lists or file-attach netmail).
It answers the netmail robot for area subscriptions and keeps the file
lists (FILES.BBS) of the areas and its file index.

Two companions come with it: letwrap makes a mail packet with one netmail
or echomail message from a text file or a new-file announcement, and
morvane converts the group lists of an older Q-RAX.CTL.")
# Owner root and modes 0755/0644 whatever the build tree's umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
