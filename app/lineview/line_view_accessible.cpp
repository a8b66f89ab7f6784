/*
 * Presents a line view to Qt's accessibility layer as read-only, multi-line text. Qt speaks in
 * UTF-16 units held in int and the view in byte offsets, so positions coming in pass through
 * Offset and those going out through UnitOf and Clamp. The adapter stores no text or position
 * itself: it asks the view on each call. Qt obtains the adapter from Factory, which has to be
 * registered first, and the two free functions at the end post events when the text or the
 * selection changes.
 */
#include "app/lineview/line_view_accessible.h"

#include <QAccessibleWidget>
#include <QScrollBar>
#include <algorithm>

#include "app/lineview/line_view.h"
#include "app/lineview/memo_text.h"

namespace halvorn {
namespace {

// A count above INT32_MAX is held at that limit; a plain cast could turn it into a negative
// position.
int Clamp(std::size_t value) { return static_cast<int>(std::min<std::size_t>(value, INT32_MAX)); }

class TLineViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TLineViewAccessible(TLineView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
  }

  // Selection and cursor.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    // With nothing selected both results stay 0. Otherwise the range is put in order, since the
    // anchor lies after the cursor when the selection was made backwards.
    if (index != 0 || View()->Anchor() == View()->Cursor()) return;
    *start = Clamp(View()->UnitOf(std::min(View()->Anchor(), View()->Cursor())));
    *end = Clamp(View()->UnitOf(std::max(View()->Anchor(), View()->Cursor())));
  }
  int selectionCount() const override { return View()->Anchor() == View()->Cursor() ? 0 : 1; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int) override { View()->Select(View()->Cursor(), View()->Cursor()); }
  void setSelection(int, int start, int end) override { View()->Select(Offset(start), Offset(end)); }
  int cursorPosition() const override { return Clamp(View()->UnitOf(View()->Cursor())); }
  void setCursorPosition(int position) override { View()->Select(Offset(position), Offset(position)); }

  // Text.
  QString text(int start, int end) const override {
    const std::size_t from = Offset(start), to = Offset(end);
    // Besides the empty range this catches a reversed one, where the unsigned to - from would wrap
    // to a huge length.
    if (to <= from) return {};
    return BytesToQString(std::string_view(View()->Bytes()).substr(from, to - from));
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override {
    if (boundary != QAccessible::LineBoundary)
      return QAccessibleTextInterface::textAtOffset(offset, boundary, start, end);
    // Lines are answered from the index, without building the whole text.
    const std::size_t line = View()->LineOf(Offset(offset));
    const std::size_t next = line + 1 < View()->LineCount() ? View()->LineStart(line + 1) : View()->Bytes().size();
    *start = Clamp(View()->UnitOf(View()->LineStart(line)));
    *end = Clamp(View()->UnitOf(next));
    return text(*start, *end);
  }
  int characterCount() const override { return Clamp(View()->UnitCount()); }

  // Geometry.
  QRect characterRect(int offset) const override {
    const QRect local = View()->CharRect(Offset(offset));
    return QRect(View()->viewport()->mapToGlobal(local.topLeft()), local.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    return Clamp(View()->UnitOf(View()->OffsetAt(View()->viewport()->mapFromGlobal(point))));
  }
  void scrollToSubstring(int start, int end) override {
    // The start comes second so that it has the last word when the range is too long to fit in the
    // view.
    View()->EnsureVisible(Offset(end));
    View()->EnsureVisible(Offset(start));
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

 private:
  TLineView* View() const { return static_cast<TLineView*>(widget()); }
  // Negative units become 0 before the cast, which would otherwise turn -1 into the largest
  // size_t.
  std::size_t Offset(int unit) const { return View()->OffsetOfUnit(static_cast<std::size_t>(std::max(0, unit))); }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  // The name check is what justifies the static_cast here and the one in View(). For other classes
  // nullptr tells Qt that this factory has nothing to offer.
  if (className == QLatin1String("halvorn::TLineView") && object && object->isWidgetType())
    return new TLineViewAccessible(static_cast<TLineView*>(object));
  return nullptr;
}

}  // namespace

void InstallLineViewAccessibility() {
  // The initialiser of a function-local static runs once, so repeated calls do not register the
  // factory again.
  static const bool installed = [] {
    QAccessible::installFactory(&Factory);
    return true;
  }();
  (void)installed;
}

void ResetLineViewAccessibility(TLineView* view) {
  if (!QAccessible::isActive()) return;
  QAccessibleTextUpdateEvent event(view, 0, QString(), QString());
  QAccessible::updateAccessibility(&event);
}

void NotifyLineViewSelection(TLineView* view) {
  // With no assistive client active, the unit conversions below are not worth doing.
  if (!QAccessible::isActive()) return;
  const std::size_t from = std::min(view->Anchor(), view->Cursor()), to = std::max(view->Anchor(), view->Cursor());
  QAccessibleTextSelectionEvent selection(view, Clamp(view->UnitOf(from)), Clamp(view->UnitOf(to)));
  // The ordered range no longer tells at which end the cursor stands, so it is sent separately.
  selection.setCursorPosition(Clamp(view->UnitOf(view->Cursor())));
  QAccessible::updateAccessibility(&selection);
}

}  // namespace halvorn
