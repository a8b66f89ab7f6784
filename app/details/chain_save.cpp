/*
 * Gets a path from the dialog or from the chooser set in its place, writes the chain there and
 * puts the outcome into words.
 */
#include "app/details/chain_save.h"

#include <QFileDialog>
#include <QMessageBox>

#include "app/lineview/body_actions.h"
#include "certcheck/cert_summary.h"

namespace halvorn {

namespace {

std::function<QString(QWidget*)>& Chooser() {
  // Created on first use and shared by the setter and SaveChainAsPem; an empty function selects
  // the dialog.
  static std::function<QString(QWidget*)> choose;
  return choose;
}

}  // namespace

void SetChainPathChooser(std::function<QString(QWidget* owner)> choose) { Chooser() = std::move(choose); }

QString SaveChainAsPem(QWidget* owner, const TLineList& chainDer) {
  const QString path = Chooser()
                           ? Chooser()(owner)
                           : QFileDialog::getSaveFileName(owner, QObject::tr("Save Certificates as PEM"), QString(),
                                                          QObject::tr("PEM certificates (*.pem *.crt);;All files (*)"));
  if (path.isEmpty()) return {};
  // An empty text from SaveBytes means success. A failure is shown in a message box and also
  // returned.
  const QString failure = SaveBytes(path, CertificatesPem(chainDer));
  if (!failure.isEmpty()) {
    QMessageBox::warning(owner, QObject::tr("Save Certificates as PEM"), failure);
    return failure;
  }
  return QObject::tr("%n certificate(s) saved to %1 as PEM.", nullptr, static_cast<int>(chainDer.size())).arg(path);
}

}  // namespace halvorn
