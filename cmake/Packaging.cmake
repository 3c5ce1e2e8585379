# The Debian package: cpack -G DEB in the build folder makes kur_<version>_<arch>.deb.
# Library dependencies come from dpkg-shlibdeps; what the program opens by path is listed
# by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kur)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turkish central bank's dollar and euro rates")
set(CPACK_PACKAGE_DESCRIPTION "Kur shows the buying and selling rates of the US dollar and \
the euro published by the Central Bank of the Republic of Turkey in a small window with a \
notification-area icon, refreshed every 20 seconds.")
set(CPACK_PACKAGE_CONTACT "Kur developers <kur@localhost>")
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
