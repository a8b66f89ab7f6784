#include "app/frmPreferences.h"

#include <QFileDialog>
#include <QPushButton>

#include "ui_frmPreferences.h"

namespace halvorn {

TPreferences::TPreferences(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::TPreferences>()) {
  ui->setupUi(this);
  // OK is the default button (Enter); its "O" belongs to "No proxy".
  ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("C&ancel"));
  connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(ui->btnBrowseCAFile, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("CA file"), ui->editCAFile->text(),
                                                      QStringLiteral("PEM certificates (*.crt *.pem);;All files (*)"));
    if (!file.isEmpty()) ui->editCAFile->setText(file);
  });
  connect(ui->btnBrowseRequestsFolder, &QPushButton::clicked, this, [this] {
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Requests folder"), ui->editRequestsFolder->text());
    if (!folder.isEmpty()) ui->editRequestsFolder->setText(folder);
  });
  for (QRadioButton* radio : {ui->radioProxyEnvironment, ui->radioProxyNone, ui->radioProxyManual})
    connect(radio, &QRadioButton::toggled, this, &TPreferences::FollowProxyMode);
  FollowProxyMode();
}

TPreferences::~TPreferences() = default;

void TPreferences::Fill(const TWindowPreferences& p) {
  ui->spinTimeout->setValue(p.TimeoutSeconds);
  ui->spinBodyLimit->setValue(p.BodyLimitMiB);
  ui->editCAFile->setText(p.CAFile);
  ui->editRequestsFolder->setText(p.RequestsFolder);
  using Mode = TWindowPreferences::TProxyMode;
  (p.ProxyMode == Mode::None     ? ui->radioProxyNone
   : p.ProxyMode == Mode::Manual ? ui->radioProxyManual
                                 : ui->radioProxyEnvironment)
      ->setChecked(true);
  ui->editProxyUrl->setText(p.ProxyUrl);
  ui->editNoProxy->setText(p.NoProxy);
  ui->checkHistoryOnDisk->setChecked(p.HistoryOnDisk);
  FollowProxyMode();
}

TWindowPreferences TPreferences::Values() const {
  TWindowPreferences p;
  p.TimeoutSeconds = ui->spinTimeout->value();
  p.BodyLimitMiB = ui->spinBodyLimit->value();
  p.CAFile = ui->editCAFile->text();
  p.RequestsFolder = ui->editRequestsFolder->text().trimmed();
  using Mode = TWindowPreferences::TProxyMode;
  p.ProxyMode = ui->radioProxyNone->isChecked()     ? Mode::None
                : ui->radioProxyManual->isChecked() ? Mode::Manual
                                                    : Mode::Environment;
  p.ProxyUrl = ui->editProxyUrl->text();
  p.NoProxy = ui->editNoProxy->text();
  p.HistoryOnDisk = ui->checkHistoryOnDisk->isChecked();
  return p;
}

void TPreferences::FollowProxyMode() {
  const bool manual = ui->radioProxyManual->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(ui->editProxyUrl), static_cast<QWidget*>(ui->editNoProxy),
                     static_cast<QWidget*>(ui->lblProxyUrlLabel), static_cast<QWidget*>(ui->lblNoProxyLabel)})
    w->setEnabled(manual);
}

}  // namespace halvorn
