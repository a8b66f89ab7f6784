# The certificate check and its viewer: the GUI side of tls/, built into halvorn_gui.
target_sources(halvorn_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cert_check.cpp ${CMAKE_CURRENT_LIST_DIR}/cert_check.h
  ${CMAKE_CURRENT_LIST_DIR}/cert_check_run.cpp ${CMAKE_CURRENT_LIST_DIR}/cert_check_run.h
  ${CMAKE_CURRENT_LIST_DIR}/frmSSLCertViewer.cpp ${CMAKE_CURRENT_LIST_DIR}/frmSSLCertViewer.h
  ${CMAKE_CURRENT_LIST_DIR}/frmSSLCertViewer.ui)
