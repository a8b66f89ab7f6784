#pragma once
// Answers the next modal window from a timer while the code under test sits
// in its exec(). The poll is bounded (about 2 s) and ends with the object.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace halvorn::testing {

class ModalAnswer {
 public:
  // answer gets the modal window and must close it.
  explicit ModalAnswer(std::function<void(QWidget*)> answer) : state_(std::make_shared<State>()) {
    state_->answer = std::move(answer);
    Poll(state_, 400);
  }
  ~ModalAnswer() { state_->done = true; }
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;
  bool Answered() const { return state_->answered; }

 private:
  struct State {
    std::function<void(QWidget*)> answer;
    bool done = false;
    bool answered = false;
  };
  static void Poll(std::shared_ptr<State> state, int triesLeft) {
    if (state->done || triesLeft <= 0) return;
    QTimer::singleShot(5, [state, triesLeft] {
      if (state->done) return;
      QWidget* modal = QApplication::activeModalWidget();
      if (modal != nullptr && modal->isVisible()) {
        state->done = state->answered = true;
        state->answer(modal);
        return;
      }
      Poll(state, triesLeft - 1);
    });
  }
  std::shared_ptr<State> state_;
};

}  // namespace halvorn::testing
