#include "app/requests_panel.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace halvorn {

TRequestsPanel::TRequestsPanel(QWidget* parent)
    : QDockWidget(QStringLiteral("Requests"), parent), model_(new QFileSystemModel(this)) {
  setObjectName(QStringLiteral("RequestsPanel"));
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 4);
  tree_ = new QTreeView(body);
  tree_->setObjectName(QStringLiteral("RequestsTree"));
  model_->setNameFilters({QStringLiteral("*.request")});
  model_->setNameFilterDisables(false);  // other files are left out, not greyed
  model_->setReadOnly(false);            // F2 renames; a double-click opens
  tree_->setModel(model_);
  tree_->setEditTriggers(QAbstractItemView::EditKeyPressed);
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->header()->hide();
  tree_->setToolTip(QStringLiteral("Double-click a request to open it in the request editor"));
  layout->addWidget(tree_);
  // The buttons take no Alt letters: the window's menus and buttons have them all.
  auto* buttons = new QHBoxLayout();
  auto* open = new QPushButton(QStringLiteral("Open"), body);
  open->setObjectName(QStringLiteral("btnOpenRequest"));
  auto* folder = new QPushButton(QStringLiteral("New Folder..."), body);
  folder->setObjectName(QStringLiteral("btnNewRequestFolder"));
  buttons->addWidget(open);
  buttons->addWidget(folder);
  buttons->addStretch();
  layout->addLayout(buttons);
  setWidget(body);

  connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
    if (visible && !QDir(folder_).exists()) SetFolder(folder_);
  });
  connect(tree_, &QTreeView::activated, this, &TRequestsPanel::OpenCurrent);
  connect(open, &QPushButton::clicked, this, &TRequestsPanel::OpenCurrent);
  connect(folder, &QPushButton::clicked, this, [this] {
    const QString name = QInputDialog::getText(this, QStringLiteral("New Folder"), QStringLiteral("Folder name:"));
    if (name.isEmpty()) return;
    if (const QString why = MakeFolder(name); !why.isEmpty())
      QMessageBox::warning(this, QStringLiteral("New Folder"), why);
  });
}

void TRequestsPanel::SetFolder(const QString& folder) {
  folder_ = folder;
  // Made once the panel is shown, not at every start of the window.
  if (isVisible()) QDir().mkpath(folder);
  tree_->setRootIndex(model_->setRootPath(folder));
}

QString TRequestsPanel::MakeFolder(const QString& name) {
  if (name.contains(QLatin1Char('/')) || name == QStringLiteral(".") || name == QStringLiteral(".."))
    return QStringLiteral("A folder name holds no \"/\" and is not \".\" or \"..\".");
  const QModelIndex current = tree_->currentIndex();
  QString parent = folder_;
  if (current.isValid()) {
    const QFileInfo info = model_->fileInfo(current);
    parent = info.isDir() ? info.filePath() : info.path();
  }
  if (!QDir(parent).mkdir(name)) return QStringLiteral("The folder \"%1\" could not be made in %2.").arg(name, parent);
  return {};
}

void TRequestsPanel::OpenCurrent() {
  const QModelIndex current = tree_->currentIndex();
  if (!current.isValid() || model_->isDir(current)) return;
  emit OpenRequest(model_->filePath(current));
}

}  // namespace halvorn
