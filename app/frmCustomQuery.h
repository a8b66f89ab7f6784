#pragma once
// The request editor: any method, Depth, header rows, the body with its
// line ends and Content-Type, and the HTTP version. Send refuses in words
// what cannot go on the wire.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
  // Most bytes a body file may hold when Save Request puts it in the file.
  void SetBodyLimit(std::uint64_t bytes) { bodyLimit_ = bytes; }

  // Save Request: the request as it would go out, as one request file in
  // the requests folder (its URL without the password, its secret rows left
  // out, a body file's bytes inline). Asks where through AskSavePath; the
  // words of a failure, empty on success or when the user chose no file.
  QString SaveRequest();
  // Where to save, starting in the folder; empty for none. A file dialog
  // unless a caller (a test) puts another question here.
  std::function<QString(const QString& folder)> AskSavePath;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

  // The controls by their names, for whoever fills or reads the dialog.
  const std::unique_ptr<Ui::TCustomQuery> ui;

 private:
  void AddHeaderRow(const THeaderRow& row);
  void ShowTransportLines();
  // Why what the editor holds cannot be sent, in words; empty when it can.
  QString Problem() const;
  // The URL the request goes to: the field's when changed there.
  TUrl EditedUrl() const;
  // A body the box cannot hold as it is (a NUL, a bare CR, bytes that are
  // not UTF-8) stays here and goes out as it is, the box read-only.
  void KeepExactBody(std::optional<std::string> body);
  // The body's controls as the body's source allows: a body file, the kept
  // bytes or the text.
  void ShowBodySource();
  std::optional<std::string> exactBody_;
  int transportRows_ = 0;
  TUrl url_;        // as opened, or as the URL field holds it while that reads
  QString opened_;  // the URL the editor was opened with
  TUrl openedUrl_;  // and as it was read
  QString bodyFile_;
  std::uint64_t bodyLimit_ = std::uint64_t{1} << 30;
};

}  // namespace halvorn
