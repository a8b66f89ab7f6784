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

  // Sends the file's bytes as the body in place of the text (read when the
  // request goes), its Content-Type guessed from the name; empty: the text
  // again. "Body from File..." asks for the path.
  void SetBodyFile(const QString& path);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

  // The controls by their names, for whoever fills or reads the dialog.
  const std::unique_ptr<Ui::TCustomQuery> ui;

 private:
  void AddHeaderRow(const THeaderRow& row);
  void ShowTransportLines();
  // Why what the editor holds cannot be sent, in words; empty when it can.
  QString Problem() const;
  int transportRows_ = 0;
  TUrl url_;        // as opened, or as the URL field holds it while that reads
  QString opened_;  // the URL the editor was opened with
  QString bodyFile_;
};

}  // namespace halvorn
