#include "app/cert_check_run.h"

#include <QMessageBox>
#include <exception>

#include "http/httpsend.h"
#include "certcheck/cert_check.h"
#include "certcheck/cert_session.h"
#include "app/frmSSLCertViewer.h"

namespace halvorn {
namespace {

void ShowCheckError(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("SSL Certificate Check Error"), text, QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("CertCheckError"));
  box.exec();
}

}  // namespace

void RunCertCheck(QWidget* owner, const std::string& url) {
  if (url.empty()) return;
  const std::string bundle = CABundleFile();
  const TCertCheckTarget target = CertCheckTarget(url);
  if (UpperCase(target.Scheme) != "HTTPS") {
    ShowCheckError(owner, QStringLiteral("Invalid URL specified.\n\nSSL certificate checking can only be done on HTTPS connections."));
    return;
  }

  // Declared first so that it outlives the viewer: the TLS connection stays
  // open while the user looks, and closes on every way out.
  TCertCheckSession session;
  bool failed = false;
  try {
    failed = !session.Open(target, bundle);
    if (!failed) {
      TSSLCertViewer viewer(owner);
      viewer.Fill(session.Content());
      viewer.exec();
    }
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) ShowCheckError(owner, QStringLiteral("SSL connection failed."));
}

}  // namespace halvorn
