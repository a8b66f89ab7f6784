/*
 * Builds a resizable dialog with a wrapping note above a fixed-width byte view, and refills it
 * each time Show is called, so one window can serve several views in turn.
 */
#include "app/frmBodyView.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

#include "app/lineview/line_view.h"

namespace halvorn {

TBodyView::TBodyView(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("BodyView"));
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("lblBodyView"));
  note_->setWordWrap(true);
  note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box_ = new TLineView(this);
  box_->setObjectName(QStringLiteral("memoBodyView"));
  box_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  layout->addWidget(note_);
  // Stretch 1 gives this box the extra height when the dialog grows.
  layout->addWidget(box_, 1);
  layout->addWidget(buttons);
  resize(720, 520);
}

void TBodyView::Show(const QString& caption, const QString& note, std::string text) {
  setWindowTitle(caption);
  note_->setText(note);
  box_->SetBytes(std::move(text));
  show();
  // The window may already be open behind another, where show() alone changes nothing.
  raise();
  activateWindow();
}

}  // namespace halvorn
