#include "app/lineview/text_find.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <utility>

#include "app/lineview/line_view_text.h"

namespace halvorn {

TTextFind::TTextFind(QObject* parent) : QObject(parent) {}

TTextFind::~TTextFind() { Stop(); }

void TTextFind::Stop() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
  cancel_ = false;
  ++generation_;
  answerDue_ = false;
}

void TTextFind::SetText(const TLineViewText* text) {
  Stop();
  text_ = text;
  current_ = kNoMatch;
  const TByteNeedle needle = needle_;
  Start(needle, 0, false);
}

void TTextFind::Start(const TByteNeedle& needle, std::size_t origin, bool answer) {
  Stop();
  needle_ = needle;
  origin_ = text_ == nullptr ? 0 : std::min(origin, text_->Bytes.size());
  below_.clear();
  above_.clear();
  belowCount_ = aboveCount_ = count_ = 0;
  counted_ = text_ == nullptr || needle_.Bytes.empty();
  answerDue_ = answer;
  if (counted_) {
    if (answerDue_) {
      answerDue_ = false;
      emit matchFound(kNoMatch);
    }
    emit statusChanged();
    return;
  }
  emit statusChanged();
  worker_ = std::thread(&TTextFind::Work, this, generation_, origin_);
}

void TTextFind::Work(unsigned generation, std::size_t origin) {
  // Only the worker's own copies and the text, which stays as it is until
  // Stop has joined this thread.
  const std::string_view text = text_->Bytes;
  const TByteNeedle needle = needle_;
  using Clock = std::chrono::steady_clock;
  constexpr auto kReportEvery = std::chrono::milliseconds(8);
  std::size_t kept = 0;
  for (const bool top : {false, true}) {
    TMatchCounter counter;
    if (top)
      counter.Start(needle, 0, origin);
    else
      counter.Start(needle, origin);
    auto reported = Clock::now();
    bool done = counter.Done();
    while (!cancel_) {
      done = counter.Step(text, kSlice);
      std::vector<std::size_t> found = counter.TakeKept();
      // The view keeps no more offsets over both halves than a counter would.
      if (found.size() > TMatchCounter::kKept - kept) found.resize(TMatchCounter::kKept - kept);
      kept += found.size();
      if (done || !found.empty() || Clock::now() - reported >= kReportEvery) {
        reported = Clock::now();
        QMetaObject::invokeMethod(
            this,
            [this, generation, top, found = std::move(found), count = counter.Count(), last = done && top]() mutable {
              Take(generation, top, std::move(found), count, last);
            },
            Qt::QueuedConnection);
      }
      if (done) break;
    }
    if (!done) return;
  }
}

void TTextFind::Take(unsigned generation, bool top, std::vector<std::size_t> found, std::size_t count, bool done) {
  if (generation != generation_) return;  // from a search stopped since
  if (answerDue_ && !found.empty()) {
    // The worker goes from origin_ to the end first: its first match is the
    // next one, and one from the top is the wrap.
    answerDue_ = false;
    current_ = found.front();
    emit matchFound(current_);
  }
  std::vector<std::size_t>& kept = top ? above_ : below_;
  kept.insert(kept.end(), found.begin(), found.end());
  (top ? aboveCount_ : belowCount_) = count;
  count_ = aboveCount_ + belowCount_;
  if (done) {
    // One list in text order: everything above the origin comes first.
    above_.insert(above_.end(), below_.begin(), below_.end());
    below_ = std::exchange(above_, {});
    origin_ = 0;
    aboveCount_ = 0;
    belowCount_ = count_;
    counted_ = true;
    if (worker_.joinable()) worker_.join();  // it has posted its last report
    if (answerDue_) {
      answerDue_ = false;
      current_ = kNoMatch;
      emit matchFound(kNoMatch);
    }
  }
  emit statusChanged();
}

void TTextFind::Search(const TByteNeedle& needle, std::size_t from) {
  current_ = kNoMatch;
  Start(needle, from, true);
}

std::size_t TTextFind::Next(const TByteNeedle& needle, std::size_t from, std::size_t to, bool backward) {
  // A new needle, or a count that a Stop cut short, is counted again.
  if (!(needle == needle_) || (!counted_ && !worker_.joinable())) Start(needle, 0, false);
  answerDue_ = false;  // a step of the user's own comes before a Search's answer
  current_ = kNoMatch;
  if (text_ != nullptr && !needle.Bytes.empty()) {
    const std::string_view text(text_->Bytes);
    const std::string_view selected = text.substr(std::min(from, text.size()), to - from);
    const bool onMatch = selected.size() == needle.Bytes.size() && FindForward(selected, needle, 0) == 0;
    if (counted_ && below_.size() == count_) {
      // Every match is kept, in order: a step is a binary search.
      if (!below_.empty()) {
        if (!backward) {
          const auto it = std::lower_bound(below_.begin(), below_.end(), onMatch ? from + 1 : from);
          current_ = it != below_.end() ? *it : below_.front();
        } else {
          const auto it = std::lower_bound(below_.begin(), below_.end(), from);
          current_ = it != below_.begin() ? *std::prev(it) : below_.back();
        }
      }
    } else if (!backward) {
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

std::size_t TTextFind::OrdinalOf(std::size_t offset) const {
  const auto it = std::lower_bound(below_.begin(), below_.end(), offset);
  return it == below_.end() || *it != offset ? 0 : static_cast<std::size_t>(it - below_.begin()) + 1;
}

QString TTextFind::Status() const {
  if (needle_.Bytes.empty()) return {};
  if (!counted_)
    return count_ == 0 ? tr("Searching...") : tr("Searching... %1 so far").arg(static_cast<qulonglong>(count_));
  if (count_ == 0) return tr("No matches");
  const std::size_t ordinal = current_ == kNoMatch ? 0 : OrdinalOf(current_);
  if (ordinal == 0) return count_ == 1 ? tr("1 match") : tr("%1 matches").arg(static_cast<qulonglong>(count_));
  return tr("%1 of %2").arg(static_cast<qulonglong>(ordinal)).arg(static_cast<qulonglong>(count_));
}

}  // namespace halvorn
