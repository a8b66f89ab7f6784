/*
 * Filters the ShortcutOverride event that Qt sends a focused field before it tries shortcuts; a
 * field that accepts it gets the key itself.
 */
#include "app/window_keys.h"

#include <QAction>
#include <QKeyEvent>

namespace halvorn {

TWindowKeysFirst::TWindowKeysFirst(QWidget* window) : QObject(window), window_(window) {}

void TWindowKeysFirst::Watch(QWidget* field) { field->installEventFilter(this); }

bool TWindowKeysFirst::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ShortcutOverride) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (!(key->modifiers() & Qt::ControlModifier)) return false;
  // Tested before the window's actions, so an action on Ctrl+C cannot take copying from the field.
  for (QKeySequence::StandardKey editing : {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
                                            QKeySequence::SelectAll, QKeySequence::Undo, QKeySequence::Redo})
    if (key->matches(editing)) return false;
  const QKeySequence pressed(key->keyCombination());
  // A disabled action does not count: its key stays with the field.
  for (const QAction* action : window_->findChildren<QAction*>())
    if (action->isEnabled() && action->shortcuts().contains(pressed)) return true;  // not taken: the command runs
  return false;
}

}  // namespace halvorn
