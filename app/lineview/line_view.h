#pragma once
// A read-only view of response bytes, made for very large answers: it paints
// only the lines in sight and turns mouse and keys into a selection. The text
// (bytes, lines, UTF-16 map) is a TLineViewText, find is a TTextFind shown in a
// TFindBar. Selection, copy and find work on the exact bytes; the text shown
// is UTF-8, with a byte that is not part of valid UTF-8 shown as the Latin-1
// character of the same value.
#include <QAbstractScrollArea>
#include <QClipboard>
#include <QList>
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/lineview/line_rows.h"
#include "app/lineview/line_view_text.h"
#include "app/lineview/syntax_colours.h"
#include "base/text.h"

class QAction;
class QMenu;
class QTimer;
class QWidget;

namespace halvorn {

class TFindBar;
class TTextFind;

class TLineView : public QAbstractScrollArea {
  Q_OBJECT
  Q_PROPERTY(QString plainText READ toPlainText)
  Q_PROPERTY(bool monospace READ IsMonospace WRITE SetMonospace)

 public:
  explicit TLineView(QWidget* parent = nullptr);
  ~TLineView() override;

  // Takes the bytes over (no copy) and shows them from the first line.
  void SetBytes(std::string bytes) { SetText(TLineViewText::Prepare(std::move(bytes))); }
  void SetText(TLineViewText text);
  // Shows lines, each followed by LF: a CR inside one (a head line may hold
  // one) is drawn in its line, as other control bytes are, and breaks none.
  void SetLines(const TLineList& lines) { SetText(TLineViewText::PrepareLfLines(LinesToText(lines))); }
  // Hands the shown text over and leaves the view empty, so that the caller
  // decides where a large body's memory is given back.
  TLineViewText TakeText();
  void clear() { SetBytes({}); }
  const std::string& Bytes() const { return text_.Bytes; }
  const TLineViewText& Text() const { return text_; }
  QString toPlainText() const;
  bool isReadOnly() const { return true; }

  // Lines as shown: an empty text still has one (empty) line.
  std::size_t LineCount() const { return text_.LineCount(); }
  std::string_view Line(std::size_t i) const { return text_.Line(i); }
  std::size_t LineStart(std::size_t i) const { return text_.LineStart(i); }
  std::size_t LineEnd(std::size_t i) const { return text_.LineEnd(i); }  // before the line break
  std::size_t LineOf(std::size_t offset) const { return text_.LineOf(offset); }

  bool IsMonospace() const { return monospace_; }
  // Colours for a formatted XML or JSON text (monospace only); kNone by
  // default, and SetText leaves it as it is.
  void SetSyntax(TSyntax syntax);
  TSyntax Syntax() const { return syntax_; }
  void SetMonospace(bool on);

  // Line numbers in a gutter on the left; off by default.
  void SetLineNumbers(bool on);
  bool LineNumbers() const { return lineNumbers_; }
  // Long lines broken into rows at the view's width; off by default.
  void SetWrap(bool on);
  bool Wrap() const { return wrap_; }
  // Depths below this are told by the indentation drawn: a wrapped line's
  // indentation stops at half the width.
  std::uint32_t DepthsShown() const;
  // Puts the cursor at the start of line `line` (counted from 1), in sight.
  void GoToLine(std::size_t line);
  // "Line 3 of 120, column 7", for the cursor; empty when there is no text.
  QString PositionText() const;

  // The context menu: Copy, Select All, Find, then the actions added here
  // (the window adds Save Body As...). The caller owns the menu.
  void AddContextAction(QAction* action);
  QMenu* CreateContextMenu();

  // The selection as byte offsets; the cursor is where it ends.
  std::size_t Anchor() const { return anchor_; }
  std::size_t Cursor() const { return cursor_; }
  void Select(std::size_t anchor, std::size_t cursor);
  std::string_view SelectedBytes() const;
  void selectAll() { Select(0, text_.Bytes.size()); }
  // The selection on the clipboard, as shown (with a formatted text's
  // indentation): as text, and as the exact bytes beside it when the text
  // cannot give them back.
  void copy() const;
  void copyAll() const;

  // Find, over the whole text: selects the next (or previous) match from the
  // cursor, wrapping at the ends; false when there is none. The match count
  // follows a moment later (a worker counts it). What is typed in the find
  // bar is searched on the worker and selected when found.
  bool FindNext(const QString& needle, bool backward = false);
  void OpenFind();
  // "3 of 120", "No matches", "Searching..." or empty.
  QString FindStatus() const;
  bool FindCounted() const;
  bool FindSearching() const;
  std::size_t MatchCount() const;

  // Where a point of the viewport falls, as a byte offset.
  std::size_t OffsetAt(QPoint point) const;
  // Where the character at a byte offset is drawn, in viewport coordinates.
  QRect CharRect(std::size_t offset) const;
  void EnsureVisible(std::size_t offset);

  // Byte offsets and UTF-16 offsets into toPlainText(), for screen readers.
  std::size_t UnitOf(std::size_t offset) const { return text_.UnitOf(offset); }
  std::size_t OffsetOfUnit(std::size_t unit) const { return text_.OffsetOfUnit(unit); }
  std::size_t UnitCount() const { return text_.UnitCount(); }

 signals:
  void rowsChanged();  // a new text, width, font or wrap: rows laid out again
  void selectionChanged();
  void findStatusChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  int LineHeight() const;
  double CharWidth() const;
  // x of the text before `offset` in a row, from the row's left edge.
  double XOf(const TRow& row, std::size_t offset) const;
  double LeadWidth(const TRow& row) const;  // of the indentation drawn before the row's text
  // Columns as shown (indentation included) and back, within a line.
  std::size_t ColumnOf(std::size_t line, std::size_t offset) const;
  std::size_t OffsetOfColumn(std::size_t line, std::size_t column) const;
  int TextLeft() const;             // where the text starts: after the gutter
  void Relayout();                  // the rows and the scroll bars, after a change of width or text
  void SetRowRange();               // the vertical scroll bar, from the rows' count
  std::size_t VisibleRows() const;  // whole rows the viewport holds
  void CountRows();                 // a slice of the rows not counted yet
  void PaintGutter(QPainter& painter, const TRow& row, int top) const;
  void CopyBytes(std::string_view bytes, QClipboard::Mode mode) const;
  void CopyRange(std::size_t from, std::size_t to, QClipboard::Mode mode) const;
  void MoveCursor(std::size_t offset, bool extend);
  bool FindFromBar(bool backward, bool fresh);
  void ShowMatch(std::size_t found);  // selects a match found, in sight
  void PlaceFindBar();
  void CloseFind();

  void SetPrimarySelection() const;

  TLineViewText text_;
  TLineRows rows_;
  bool wrap_ = false;
  bool rowsStale_ = true;  // the text, wrap or font changed since the rows were counted
  bool lineNumbers_ = false;
  QList<QAction*> contextActions_;
  QTimer* primaryTimer_ = nullptr;  // the X11 selection, set once a selection rests
  QTimer* countTimer_ = nullptr;
  std::size_t anchor_ = 0;
  std::size_t cursor_ = 0;
  bool monospace_ = true;
  TSyntax syntax_ = TSyntax::kNone;

  TFindBar* findBar_ = nullptr;
  TTextFind* find_ = nullptr;
};

}  // namespace halvorn
