# `make package`: a Debian package of the desktop program through CPack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvorn)
set(CPACK_PACKAGE_VENDOR "The Halvorn developers")
set(CPACK_PACKAGE_CONTACT "The Halvorn developers <halvorn@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "see exactly what a web, WebDAV or CardDAV server answers")
# CPack writes the summary as the synopsis and indents this text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Halvorn is a desktop tool for people who run or debug web, WebDAV and
CardDAV servers. Type a URL, pick one of eleven queries (HEAD, OPTIONS, six
WebDAV PROPFINDs, a CardDAV PROPFIND and REPORT, or a query of your own)
and press Check: Halvorn sends exactly that one request, with Basic or
Digest credentials when asked, and shows the status, the response headers
and the body as the server sent them.

A second command opens a TLS connection to an https server and shows its
certificate, cipher, protocol, fingerprints and verification result.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The system's CA bundle is the fallback for https; Qt needs a platform plugin to show a window;
# QtKeychain loads libsecret at run time without declaring it; c-ares looks
# addresses up.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates, qt6-qpa-plugins, libsecret-1-0, libc-ares2")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
