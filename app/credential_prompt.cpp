/*
 * Asks for the login of a request's origin and writes it into the request. The store is consulted
 * first to fill the dialog and updated last, after the entered login has passed the check, so a
 * refused login is neither put into the request nor remembered.
 */
#include "app/credential_prompt.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "app/frmUserAuth.h"
#include "app/memotext.h"
#include "http/auth.h"
#include "http/httpsend.h"
#include "ui_frmUserAuth.h"

namespace halvorn {

bool AskLogin(QWidget* owner, TCredentialStore& store, HTTPrequestType& request, QString& notice) {
  const QString origin = OriginOf(request.URL);
  TUserAuth dialog(owner);
  dialog.SetOrigin(origin);
  const std::optional<TLogin> remembered = store.Recall(origin);
  if (remembered) {
    dialog.ui->authUsername->setText(BytesToQString(remembered->Username));
    dialog.ui->authPassword->setText(BytesToQString(remembered->Password));
    dialog.ui->StoreAuth->setChecked(true);
  } else {
    const TUrlParts url = SplitUrl(request.URL);
    dialog.ui->authUsername->setText(BytesToQString(PercentDecoded(url.User)));
    dialog.ui->authPassword->setText(BytesToQString(PercentDecoded(url.Password)));
  }
  // Taken before the dialog opens, so that words from the recall reach the caller even if the user
  // cancels.
  notice = store.TakeNotice();
  // Cancelling is not a refusal: the result is true, with the request's login fields and the store
  // unchanged.
  if (dialog.exec() != QDialog::Accepted) return true;

  const TLogin entered{QStringToBytes(dialog.ui->authUsername->text()), QStringToBytes(dialog.ui->authPassword->text())};
  if (const std::string problem = CredentialsProblem(entered.Username, entered.Password); !problem.empty()) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("User Authentication"), QString::fromStdString(problem),
                    QMessageBox::Ok, owner);
    box.exec();
    return false;
  }
  request.Username = entered.Username;
  request.Password = entered.Password;
  store.Keep(origin, entered, dialog.ui->StoreAuth->isChecked());
  const QString kept = store.TakeNotice();
  if (!kept.isEmpty()) notice = kept;
  return true;
}

}  // namespace halvorn
