/*
 * Turns typing, key presses and the case switch into search requests, without searching itself.
 * Edits and case changes emit findRequested as fresh, while Enter and F3, caught by an event
 * filter on the field, ask for the next match. Whoever handles the signal reads the needle back
 * through Needle() and reports through SetStatus.
 */
#include "app/lineview/find_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "app/lineview/memo_text.h"

namespace halvorn {

TFindBar::TFindBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("findBar"));
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* label = new QLabel(tr("Find:"), this);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("findField"));
  label->setBuddy(field_);
  matchCase_ = new QCheckBox(tr("Match case"), this);
  matchCase_->setObjectName(QStringLiteral("findCase"));
  // Set before the toggled connection is made, so building the bar does not ask for a search.
  matchCase_->setChecked(true);
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("findCount"));
  // The count keeps the room its text needs; the field gives way first.
  count_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  layout->addWidget(label);
  layout->addWidget(field_, 1);
  layout->addWidget(matchCase_);
  layout->addWidget(count_);
  field_->installEventFilter(this);
  // textEdited fires for the user's edits only, not for setText, so SetNeedleText can fill the
  // field without starting a search.
  connect(field_, &QLineEdit::textEdited, this, [this] { emit findRequested(false, true); });
  connect(matchCase_, &QCheckBox::toggled, this, [this] { emit findRequested(false, true); });
}

void TFindBar::Open() {
  show();
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
}

TByteNeedle TFindBar::Needle() const { return {QStringToBytes(field_->text()), matchCase_->isChecked()}; }

QString TFindBar::NeedleText() const { return field_->text(); }

void TFindBar::SetNeedleText(const QString& text) {
  // Setting equal text again would still move the cursor to the end and drop the undo history.
  if (field_->text() != text) field_->setText(text);
}

void TFindBar::SetStatus(const QString& status) { count_->setText(status); }

bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
  // Esc belongs to the find field while it has the focus, not to the
  // window's shortcuts.
  if (watched == field_ && event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Accepting the override makes Qt deliver Esc as an ordinary KeyPress, which the branch below
    // turns into closeRequested.
    event->accept();
    return true;
  }
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      emit closeRequested();
      return true;
    }
    // Shift reverses the direction. The request is not fresh, so the search moves on from the
    // current match. Returning true keeps the key from the line edit and from the widgets around
    // it.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_F3) {
      emit findRequested(key->modifiers() & Qt::ShiftModifier, false);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace halvorn
