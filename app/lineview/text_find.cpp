#include "app/lineview/text_find.h"

#include <QTimer>

#include "app/lineview/line_view_text.h"

namespace halvorn {

TTextFind::TTextFind(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
  timer_->setInterval(0);
  connect(timer_, &QTimer::timeout, this, &TTextFind::CountSlice);
}

void TTextFind::SetText(const TLineViewText* text) {
  text_ = text;
  current_ = kNoMatch;
  Restart();
}

void TTextFind::Restart() {
  counter_.Start(counter_.Needle());
  if (counter_.Done())
    timer_->stop();
  else
    timer_->start();
}

void TTextFind::CountSlice() {
  if (text_ == nullptr || counter_.Step(text_->Bytes, kSlice)) {
    timer_->stop();
    emit statusChanged();
  }
}

std::size_t TTextFind::Next(const TByteNeedle& needle, std::size_t from, std::size_t to, bool backward) {
  if (!(needle == counter_.Needle())) {
    counter_.Start(needle);
    Restart();
  }
  current_ = kNoMatch;
  if (text_ != nullptr && !needle.Bytes.empty()) {
    const std::string_view text(text_->Bytes);
    if (!backward) {
      const std::string_view selected = text.substr(std::min(from, text.size()), to - from);
      const bool onMatch = selected.size() == needle.Bytes.size() && FindForward(selected, needle, 0) == 0;
      current_ = FindForward(text, needle, onMatch ? from + 1 : from);
      if (current_ == kNoMatch) current_ = FindForward(text, needle, 0);  // wrap to the top
    } else {
      current_ = FindBackward(text, needle, from);
      if (current_ == kNoMatch) current_ = FindBackward(text, needle, text.size());  // wrap to the end
    }
  }
  emit statusChanged();
  return current_;
}

QString TTextFind::Status() const {
  if (counter_.Needle().Bytes.empty()) return {};
  if (!counter_.Done()) return tr("Counting...");
  const std::size_t count = counter_.Count();
  if (count == 0) return tr("No matches");
  const std::size_t ordinal = current_ == kNoMatch ? 0 : counter_.OrdinalOf(current_);
  if (ordinal == 0) return count == 1 ? tr("1 match") : tr("%1 matches").arg(static_cast<qulonglong>(count));
  return tr("%1 of %2").arg(static_cast<qulonglong>(ordinal)).arg(static_cast<qulonglong>(count));
}

}  // namespace halvorn
