# The Debian package: cpack -G DEB in the build folder makes kur_<version>_<arch>.deb.
# Library dependencies come from dpkg-shlibdeps; what the program opens by path is listed
# by hand. What Debian asks of every package is built here too, and installed by
# cmake --install as well: the manual page, the copyright file (machine-readable) and the
# changelog (packaging/).

# Who answers for the package. The default is what Debian's own tools take (DEBFULLNAME and
# DEBEMAIL, as dch does), else a placeholder address in a domain reserved for examples; set
# your own when you hand the package to others.
if(DEFINED ENV{DEBEMAIL} AND "$ENV{DEBEMAIL}" MATCHES "<")
    set(default_maintainer "$ENV{DEBEMAIL}")
elseif(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
    set(default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
    set(default_maintainer "The Kur developers <kur@example.org>")
endif()
set(KUR_PACKAGE_MAINTAINER "${default_maintainer}" CACHE STRING
    "The Debian package's maintainer, as \"Name <address>\"")
unset(default_maintainer)
if(NOT KUR_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
    message(FATAL_ERROR "KUR_PACKAGE_MAINTAINER must read \"Name <user@host.domain>\", not \"${KUR_PACKAGE_MAINTAINER}\"")
endif()

# The changelog's latest entry names the version being packaged.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.in changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^kur \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog.in starts with \"${changelog_top}\"; its first entry must be version ${PROJECT_VERSION}")
endif()
unset(changelog_top)

# The manual page and the changelog, compressed as Debian's policy asks (gzip -9, without
# the file's name and time, so that the package is the same from one build to the next).
set(KUR_VERSION ${PROJECT_VERSION})
set(KUR_RATES_URL "${KUR_RATES_SCHEME}://${KUR_RATES_HOST}")
if(KUR_RATES_PORT)
    string(APPEND KUR_RATES_URL ":${KUR_RATES_PORT}")
endif()
string(APPEND KUR_RATES_URL "/kurlar/today.html")
set(package_doc ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/kur.1 ${package_doc}/kur.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${package_doc}/changelog @ONLY)
find_program(GZIP gzip REQUIRED)
foreach(file kur.1 changelog)
    add_custom_command(OUTPUT ${package_doc}/${file}.gz
        COMMAND ${GZIP} -9 -n -f -k ${package_doc}/${file}
        DEPENDS ${package_doc}/${file}
        COMMENT "Compressing ${file}")
    list(APPEND package_doc_files ${package_doc}/${file}.gz)
endforeach()
add_custom_target(kur_package_doc ALL DEPENDS ${package_doc_files})
install(FILES ${package_doc}/kur.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${package_doc}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
unset(package_doc_files)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kur)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Debian's limits: the synopsis under 80 characters, the extended description's lines
# under 80 (CPack starts each with a space).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turkish central bank's dollar and euro rates")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kur shows the buying and selling rates of the US dollar and the euro
published by the Central Bank of the Republic of Turkey in a small window
with a notification-area icon, refreshed every 20 seconds.")
set(CPACK_PACKAGE_CONTACT "${KUR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program ships without its debugging symbols.
set(CPACK_STRIP_FILES ON)
# The window's fonts are read from these packages' files (see src/components/internal/Fonts.cpp).
# The rates page comes over HTTPS; OpenSSL verifies the bank's certificate against this CA store.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wine, fonts-dejavu-extra, ca-certificates")
# Qt's own texts (the error report's button) in Turkish.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
