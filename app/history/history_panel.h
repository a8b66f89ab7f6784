#pragma once
// The history panel: a dock beside the response listing every exchange the
// window ran (a Discover walk or a query with its retry as one entry that
// opens), with a filter field, Send Again, Compare, Delete, Clear and the
// HAR export.
#include <QDockWidget>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <vector>

class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace halvorn {

class TCompareWindow;
class THistoryBook;

class THistoryPanel : public QDockWidget {
  Q_OBJECT
 public:
  THistoryPanel(THistoryBook& book, QWidget* parent = nullptr);
  ~THistoryPanel() override;

  // Where a HAR file goes: a save dialog unless set (tests set it); empty: none.
  std::function<QString(const QString& suggested)> ChooseHarFile;

  // The ids of the entries selected, in the history's order; a group's
  // row stands for all of its entries.
  std::vector<std::uint64_t> SelectedIds() const;
  QTreeWidget* List() const { return list_; }
  QLineEdit* Filter() const { return filter_; }
  TCompareWindow* CompareWindow() const;
  void CloseCompare();

  void SendAgainSelected();
  void CompareSelected();
  void DeleteSelected();
  void ClearAll();
  // Writes the selection (or, with all, the whole history) as HAR 1.2.
  void ExportHar(bool all);

 signals:
  // Show these entries as if just run: the last one's answer, all of their
  // exchanges in the details.
  void ShowEntries(const std::vector<std::uint64_t>& ids);
  void SendAgain(std::uint64_t id);
  void Message(const QString& words);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Rebuild();
  void ApplyFilter();
  void Selected();
  std::vector<std::uint64_t> IdsOf(const QTreeWidgetItem* item) const;

  THistoryBook& book_;
  QLineEdit* filter_;
  QTreeWidget* list_;
  QToolButton* sendAgain_;
  QToolButton* compare_;
  QToolButton* delete_;
  QToolButton* clear_;
  QToolButton* export_;
  QPointer<TCompareWindow> compareWindow_;
  bool stale_ = false;  // the list waits for the panel to be shown
};

}  // namespace halvorn
