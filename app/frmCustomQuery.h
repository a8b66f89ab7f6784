#pragma once
// The request editor: any method, Depth, header rows, the body with its
// line ends and Content-Type, and the HTTP version. Send refuses in words
// what cannot go on the wire.
#include <QDialog>
#include <memory>
#include <string>

#include "format/editor_draft.h"

namespace Ui {
class TCustomQuery;
}

namespace halvorn {

class TCustomQuery : public QDialog {
  Q_OBJECT
 public:
  explicit TCustomQuery(QWidget* owner);
  ~TCustomQuery() override;

  // Fills the editor; the URL gives the host the greyed transport lines name.
  void SetDraft(const TRequestDraft& draft, const TUrl& url = {});
  // What the editor holds now.
  TRequestDraft Draft() const;

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

  // The controls by their names, for whoever fills or reads the dialog.
  const std::unique_ptr<Ui::TCustomQuery> ui;

 private:
  void AddHeaderRow(const THeaderRow& row);
  void ShowTransportLines();
  int transportRows_ = 0;
  TUrl url_;
};

}  // namespace halvorn
