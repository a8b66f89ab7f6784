#pragma once
// "View SSL Certificate": connects to the server of an https URL, runs the
// TLS handshake and shows what the server presented in the viewer.
#include <string>

class QWidget;

namespace halvorn {

// Blocks until the viewer closes. Shows a message box when the URL is not
// https or the connection fails; throws EConvertError for a bad port, before
// any connection. An empty URL does nothing.
void RunCertCheck(QWidget* owner, const std::string& url);

}  // namespace halvorn
