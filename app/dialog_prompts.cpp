/*
 * Answers the check's questions with modal dialogs over the owner window. Each call builds its
 * dialog on the stack, fills it, blocks in exec until the user closes it and reads the controls
 * before the dialog is destroyed.
 */
#include "app/dialog_prompts.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>

#include "app/frmCustomQuery.h"
#include "app/frmUserAuth.h"
#include "app/lineview/memo_text.h"
#include "ui_frmUserAuth.h"

namespace halvorn {

std::optional<TEnteredLogin> TDialogPrompts::AskCredentials(const TOrigin& origin, const TEnteredLogin& prefill) {
  TUserAuth dialog(owner_);
  dialog.SetOrigin(QString::fromStdString(origin.Text()));
  dialog.ui->authUsername->setText(BytesToQString(prefill.Username));
  dialog.ui->authPassword->setText(BytesToQString(prefill.Password));
  dialog.ui->StoreAuth->setChecked(prefill.Remember);
  // No value means the user declined, which differs from an accepted dialog with empty fields.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return TEnteredLogin{QStringToBytes(dialog.ui->authUsername->text()), QStringToBytes(dialog.ui->authPassword->text()),
                       dialog.ui->StoreAuth->isChecked()};
}

std::optional<TRequestDraft> TDialogPrompts::EditRequest(const TRequestDraft& start, const TUrl& url) {
  TCustomQuery dialog(owner_);
  dialog.SetDraft(start, url);
  // The draft and the limit must be set before exec, which returns only when editing is over.
  dialog.SetBodyLimit(bodyLimit_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Draft();
}

void TDialogPrompts::Refuse(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                  owner_);
  box.exec();
}

}  // namespace halvorn
