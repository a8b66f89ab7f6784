#include "tls/cert_check_run.h"

#include <QMessageBox>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "http/httpsend.h"
#include "net/blocksocket.h"
#include "tls/cert_check.h"
#include "tls/frmSSLCertViewer.h"
#include "tls/ssl_openssl.h"

namespace halvorn {
namespace {

void ShowCheckError(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("SSL Certificate Check Error"), text, QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("CertCheckError"));
  box.exec();
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

void RunCertCheck(QWidget* owner, const std::string& url) {
  if (url.empty()) return;
  const std::string bundle = CABundlePath();
  const TCertCheckTarget target = CertCheckTarget(url);
  if (UpperCase(target.Scheme) != "HTTPS") {
    ShowCheckError(owner, QStringLiteral("Invalid URL specified.\n\nSSL certificate checking can only be done on HTTPS connections."));
    return;
  }

  // Declared first so that it outlives the viewer: the TLS connection stays
  // open while the user looks, and closes on every way out.
  TTCPBlockSocket sock;
  auto plugin = std::make_unique<TSSLOpenSSL>(sock);
  TSSLOpenSSL& ssl = *plugin;
  sock.SetSSL(std::move(plugin));
  // Without the name a server hosting several sites may present another
  // site's certificate; an address literal is never sent as a name.
  if (!IsAddressLiteral(target.Host)) ssl.SNIHost = target.Host;
  // The check reports a certificate issued to another name; it never stops
  // the handshake.
  ssl.VerifyHost = target.Host;

  bool failed = false;
  try {
    sock.Connect(target.Host, target.Port);  // a failure here fails the handshake
    if (FileExists(bundle)) ssl.CertCAFile = bundle;
    sock.ClientHandshake();
    failed = sock.LastError() != 0;
    if (!failed) {
      // Everything is read before the window exists: it never shows half filled.
      const TCertViewerContent content = ReadCertViewerContent(ssl);
      TSSLCertViewer viewer(owner);
      viewer.Fill(content);
      viewer.exec();
    }
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) ShowCheckError(owner, QStringLiteral("SSL connection failed."));
}

}  // namespace halvorn
