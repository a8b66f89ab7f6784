#pragma once
// Helpers for driving the real forms under Qt Test: answering modal windows
// from a timer, mnemonics marked twice, and a main() that runs a test class
// under TApplication.
#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

#include "app/application.h"
#include "app/memory/settings_store.h"
#include "tests/fixtures/test_environment.h"

namespace halvorn::testing {

// One answer per expected modal window, in order. An answer looks at the
// active modal window and returns false when it is not the one it expects
// (the poll then waits for the next one). The poll is bounded (about 2 s).
class ModalAnswers {
 public:
  using Answer = std::function<bool(QWidget*)>;
  explicit ModalAnswers(std::vector<Answer> answers) : state_(std::make_shared<State>()) {
    state_->answers = std::move(answers);
    Poll(state_, 400);
  }
  ~ModalAnswers() { state_->cancelled = true; }
  ModalAnswers(const ModalAnswers&) = delete;
  ModalAnswers& operator=(const ModalAnswers&) = delete;
  // How many answers were used.
  int Answered() const { return static_cast<int>(state_->next); }

 private:
  struct State {
    std::vector<Answer> answers;
    std::size_t next = 0;
    bool cancelled = false;
    QPointer<QWidget> last;  // null again once that window is gone
  };
  static void Poll(std::shared_ptr<State> state, int triesLeft) {
    if (state->cancelled || state->next >= state->answers.size() || triesLeft <= 0) return;
    QTimer::singleShot(5, [state, triesLeft] {
      if (state->cancelled) return;
      QWidget* modal = QApplication::activeModalWidget();
      if (modal != nullptr && modal != state->last && modal->isVisible()) {
        const std::size_t index = state->next;
        if (state->answers[index](modal)) {
          state->last = modal;
          state->next = index + 1;
        }
      }
      Poll(state, triesLeft - 1);
    });
  }
  std::shared_ptr<State> state_;
};

// Forgets what earlier windows of the test remembered (URLs, geometry,
// Preferences, the request editor's last request): each test starts as a
// first start.
inline void ForgetWindowState() { TSettingsStore::Shared().Clear(); }

// The first Alt+letter that two of the texts mark ("&URL", "St&art"), in
// words, or empty; marked counts the texts that mark one.
inline QString RepeatedMnemonic(const QStringList& texts, int& marked) {
  QSet<QChar> keys;
  marked = 0;
  for (const QString& text : texts) {
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    if (at < 0 || at + 1 >= text.size()) continue;
    ++marked;
    const QChar key = text.at(at + 1).toLower();
    if (keys.contains(key)) return QStringLiteral("Alt+%1 twice: %2").arg(key).arg(texts.join(QStringLiteral(", ")));
    keys.insert(key);
  }
  return {};
}

}  // namespace halvorn::testing

#define HALVORN_GUI_TEST_MAIN(TestClass)        \
  int main(int argc, char** argv) {             \
    halvorn::testing::IsolateTestEnvironment(); \
    halvorn::TApplication app(argc, argv);      \
    TestClass test;                             \
    return QTest::qExec(&test, argc, argv);     \
  }
