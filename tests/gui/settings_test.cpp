// The settings store on the files earlier versions wrote: the window started
// on them finds every value, the values move into the one new file, and the
// earlier files go only once that file is written.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/frmMainForm.h"
#include "app/frmPreferences.h"
#include "app/memory/credential_store.h"
#include "app/memory/request_memory.h"
#include "app/memory/settings_store.h"
#include "app/memory/window_settings.h"
#include "tests/gui/gui_test_support.h"

namespace {

using halvorn::TMainForm;
using halvorn::TRequestDraft;
using halvorn::TSettingsStore;
using halvorn::testing::ModalAnswers;

template <typename T>
T* Child(QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) qFatal("no child %s", name);
  return found;
}

// Where earlier versions wrote, within the configuration folder.
const QString kWindowFile = QStringLiteral("/Halvorn/Halvorn.conf");
const QString kExchangeFile = QStringLiteral("/halvorn/halvorn.ini");
const QString kLoginsFile = QStringLiteral("/Halvorn/logins.conf");

const QString kOrigin = QStringLiteral("https://127.0.0.1:8443");

// Every value an earlier version remembered, none of them a default.
struct TEarlierValues {
  QStringList Urls{QStringLiteral("http://alice@127.0.0.1:8080/dav/"), QStringLiteral("https://127.0.0.1:8443/cal/")};
  int QueryType = 7;
  bool Authentication = true;
  QSize WindowSize{700, 500};
  QByteArray Geometry;
  QByteArray Splitter;
  QString CAFile = QStringLiteral("/etc/halvorn-test/ca.pem");
  int ProxyMode = 2;  // manual
  QString ProxyUrl = QStringLiteral("http://pu@127.0.0.1:3128");
  QString NoProxy = QStringLiteral("localhost,.example.invalid");
  int TimeoutSeconds = 7;
  int BodyLimitMiB = 3;
  TRequestDraft Draft{"REPORT", "1", {{"X-Keep", "yes"}, {"Accept", "text/xml"}}, "<q>\n</q>", true, "text/xml", true};
  QString LoginUser = QStringLiteral("bob");
};

// The window's geometry and splitter as Qt writes them: a small header box
// above a large body box, unlike the window's first start.
void MakeWindowState(TEarlierValues& values) {
  QMainWindow window;
  auto* splitter = new QSplitter(Qt::Vertical, &window);
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(new QWidget);
  splitter->addWidget(new QWidget);
  window.setCentralWidget(splitter);
  window.resize(values.WindowSize);
  splitter->setSizes({60, 400});
  values.Geometry = window.saveGeometry();
  values.Splitter = splitter->saveState();
}

// The files as earlier versions wrote them: every key, each in its file,
// with the types those versions gave the values.
void WriteEarlierFiles(const QString& folder, const TEarlierValues& v) {
  {
    QSettings s(folder + kWindowFile, QSettings::IniFormat);
    s.setValue(QStringLiteral("Window/Urls"), v.Urls);
    s.setValue(QStringLiteral("Window/QueryType"), v.QueryType);
    s.setValue(QStringLiteral("Window/Authentication"), v.Authentication);
    s.setValue(QStringLiteral("Window/Splitter"), v.Splitter);
    s.setValue(QStringLiteral("Window/Geometry"), v.Geometry);
    s.beginGroup(QStringLiteral("Preferences"));
    s.setValue(QStringLiteral("CAFile"), v.CAFile);
    s.setValue(QStringLiteral("ProxyMode"), v.ProxyMode);
    s.setValue(QStringLiteral("ProxyUrl"), v.ProxyUrl);
    s.setValue(QStringLiteral("NoProxy"), v.NoProxy);
    s.endGroup();
    s.beginGroup(QStringLiteral("RequestEditor"));
    s.setValue(QStringLiteral("method"), QString::fromStdString(v.Draft.Method));
    s.setValue(QStringLiteral("depth"), QString::fromStdString(v.Draft.Depth));
    s.setValue(QStringLiteral("text"), QString::fromStdString(v.Draft.Text));
    s.setValue(QStringLiteral("crlf"), v.Draft.CrLf);
    s.setValue(QStringLiteral("contentType"), QString::fromStdString(v.Draft.ContentType));
    s.setValue(QStringLiteral("http11"), v.Draft.Http11);
    s.beginWriteArray(QStringLiteral("rows"));
    for (int i = 0; i < static_cast<int>(v.Draft.Rows.size()); ++i) {
      s.setArrayIndex(i);
      s.setValue(QStringLiteral("name"), QString::fromStdString(v.Draft.Rows[i].Name));
      s.setValue(QStringLiteral("value"), QString::fromStdString(v.Draft.Rows[i].Value));
    }
    s.endArray();
    s.endGroup();
  }
  {
    QSettings s(folder + kExchangeFile, QSettings::IniFormat);
    s.setValue(QStringLiteral("Exchange/TimeoutSeconds"), static_cast<double>(v.TimeoutSeconds));
    s.setValue(QStringLiteral("Exchange/BodyLimitMiB"), static_cast<qulonglong>(v.BodyLimitMiB));
  }
  {
    QSettings s(folder + kLoginsFile, QSettings::IniFormat);
    s.setValue(QStringLiteral("logins/") + QString::fromLatin1(QUrl::toPercentEncoding(kOrigin)), v.LoginUser);
  }
}

bool Exists(const QString& path) { return QFileInfo(path).isFile(); }

// Every value through the store's accessors.
void CompareEveryValue(const TSettingsStore& store, const TEarlierValues& v) {
  QCOMPARE(store.Urls(), v.Urls);
  QCOMPARE(store.QueryType(), v.QueryType);
  QCOMPARE(store.Authentication(), v.Authentication);
  QCOMPARE(store.WindowGeometry(), v.Geometry);
  QCOMPARE(store.SplitterState(), v.Splitter);
  QCOMPARE(store.CAFile(), v.CAFile);
  QCOMPARE(store.ProxyMode(), v.ProxyMode);
  QCOMPARE(store.ProxyUrl(), v.ProxyUrl);
  QCOMPARE(store.NoProxy(), v.NoProxy);
  QCOMPARE(store.ExchangeBounds().TimeoutMs, v.TimeoutSeconds * 1000);
  QCOMPARE(store.ExchangeBounds().MaxBodySize, std::uint64_t(v.BodyLimitMiB) << 20);
  QVERIFY(store.RequestDraft() == v.Draft);
}

// What the file holds on disk: a copy read in a folder of its own, where no
// earlier file and no cache of this process can answer instead.
void CompareFileOnDisk(const QString& file, const TEarlierValues& v) {
  QTemporaryDir copy;
  QVERIFY(copy.isValid());
  QVERIFY(QDir(copy.path()).mkpath(QStringLiteral("Halvorn")));
  QVERIFY(QFile::copy(file, copy.path() + QStringLiteral("/Halvorn/settings.conf")));
  CompareEveryValue(TSettingsStore(copy.path()), v);
}

class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    folder_ = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    QVERIFY(!folder_.isEmpty());
    // The files of the earlier layout are where those versions opened them.
    QCOMPARE(QSettings(QStringLiteral("Halvorn"), QStringLiteral("Halvorn")).fileName(), folder_ + kWindowFile);
    QCOMPARE(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("halvorn"), QStringLiteral("halvorn"))
                 .fileName(),
             folder_ + kExchangeFile);
    QCOMPARE(QSettings(QStringLiteral("Halvorn"), QStringLiteral("logins")).fileName(), folder_ + kLoginsFile);
    MakeWindowState(values_);
    WriteEarlierFiles(folder_, values_);
    QVERIFY(Exists(folder_ + kWindowFile) && Exists(folder_ + kExchangeFile) && Exists(folder_ + kLoginsFile));
  }

  // The first start of the window on the earlier files: each value shows
  // where the user left it, and has moved into the new file.
  void theWindowFindsEveryEarlierValue() {
    auto form = std::make_unique<TMainForm>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));

    auto* memory = form->findChild<halvorn::TWindowMemory*>(QStringLiteral("WindowMemory"));
    QVERIFY(memory);
    QCOMPARE(memory->Urls(), values_.Urls);
    QCOMPARE(Child<QLineEdit>(form.get(), "lblEditURL")->text(), values_.Urls.front());
    QCOMPARE(Child<QComboBox>(form.get(), "ComboBox1")->currentIndex(), values_.QueryType);
    QCOMPARE(Child<QCheckBox>(form.get(), "CheckBox1")->isChecked(), values_.Authentication);
    QCOMPARE(form->size(), values_.WindowSize);
    // The header box keeps its small share (a first start gives it about half).
    QTRY_VERIFY(Child<QSplitter>(form.get(), "splitterResponse")->sizes().front() * 3 <
                Child<QSplitter>(form.get(), "splitterResponse")->sizes().back());

    bool seen = false;
    ModalAnswers answers({[&](QWidget* modal) {
      auto* dialog = qobject_cast<halvorn::TPreferences*>(modal);
      if (!dialog) return false;
      const halvorn::TWindowPreferences shown = dialog->Values();
      seen = shown.TimeoutSeconds == values_.TimeoutSeconds && shown.BodyLimitMiB == values_.BodyLimitMiB &&
             shown.CAFile == values_.CAFile && Child<QRadioButton>(dialog, "radioProxyManual")->isChecked() &&
             shown.ProxyUrl == values_.ProxyUrl && shown.NoProxy == values_.NoProxy;
      Child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
      return true;
    }});
    Child<QAction>(form.get(), "MenuPreferences")->trigger();
    QVERIFY2(seen, "the Preferences do not show the earlier values");

    QVERIFY(halvorn::RememberedDraftOrDefault() == values_.Draft);
    const auto login = halvorn::TCredentialStore::Shared().Recall(kOrigin);
    QVERIFY(login.has_value());
    QCOMPARE(QString::fromStdString(login->Username), values_.LoginUser);

    CompareEveryValue(TSettingsStore::Shared(), values_);
    QCOMPARE(TSettingsStore::Shared().FileName(), folder_ + QStringLiteral("/Halvorn/settings.conf"));
    CompareFileOnDisk(TSettingsStore::Shared().FileName(), values_);
    // Moved: the earlier files are gone, the logins keep theirs.
    QVERIFY(!Exists(folder_ + kWindowFile));
    QVERIFY(!Exists(folder_ + kExchangeFile));
    QVERIFY(!QFileInfo::exists(folder_ + QStringLiteral("/halvorn")));
    QVERIFY(Exists(folder_ + kLoginsFile));
  }

  // A later start reads the new file only: earlier files that turn up again
  // are neither read nor removed.
  void aLaterStartReadsTheNewFile() {
    TEarlierValues other;
    other.Urls = QStringList{QStringLiteral("http://127.0.0.1:9/other")};
    other.QueryType = 2;
    other.CAFile = QStringLiteral("/other.pem");
    other.TimeoutSeconds = 30;
    WriteEarlierFiles(folder_, other);

    CompareEveryValue(TSettingsStore(folder_), values_);
    QVERIFY(Exists(folder_ + kWindowFile));
    QVERIFY(Exists(folder_ + kExchangeFile));
  }

  // When the new file cannot be written, the earlier ones stay, and the next
  // start that can write it moves them.
  void earlierFilesStayUntilTheNewOneIsWritten() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("Halvorn/settings.conf")));  // a folder in the file's place
    WriteEarlierFiles(folder.path(), values_);
    const QString windowFile = folder.path() + kWindowFile;
    const QString exchangeFile = folder.path() + kExchangeFile;
    QFile window(windowFile);
    QVERIFY(window.open(QIODevice::ReadOnly));
    const QByteArray windowBytes = window.readAll();
    window.close();

    TSettingsStore blocked(folder.path());
    QVERIFY(Exists(windowFile));
    QVERIFY(Exists(exchangeFile));
    QVERIFY(window.open(QIODevice::ReadOnly));
    QCOMPARE(window.readAll(), windowBytes);
    window.close();

    QVERIFY(QDir(folder.path() + QStringLiteral("/Halvorn/settings.conf")).removeRecursively());
    const TSettingsStore store(folder.path());
    CompareEveryValue(store, values_);
    CompareFileOnDisk(store.FileName(), values_);
    QVERIFY(!Exists(windowFile));
    QVERIFY(!Exists(exchangeFile));
  }

 private:
  QString folder_;
  TEarlierValues values_;
};

}  // namespace

HALVORN_GUI_TEST_MAIN(SettingsTest)
#include "settings_test.moc"
