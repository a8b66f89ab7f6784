#pragma once
// The Requests panel: the requests folder (Preferences) as a tree of
// request files, its folders grouping them. Opening a file hands its path
// on; the main window fills the request editor from it.
#include <QDockWidget>
#include <QString>

class QFileSystemModel;
class QTreeView;

namespace halvorn {

class TRequestsPanel : public QDockWidget {
  Q_OBJECT
 public:
  explicit TRequestsPanel(QWidget* parent);

  // Shows the folder, made when it is missing once the panel is shown.
  void SetFolder(const QString& folder);
  QString Folder() const { return folder_; }
  QTreeView* Tree() const { return tree_; }
  // A new folder of that name inside the selected one (or the top); the
  // words of a failure, empty on success.
  QString MakeFolder(const QString& name);

 signals:
  void OpenRequest(const QString& path);

 private:
  void OpenCurrent();
  QString folder_;
  QFileSystemModel* model_;
  QTreeView* tree_;
};

}  // namespace halvorn
