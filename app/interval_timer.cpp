#include "app/interval_timer.h"

#include <QTimerEvent>

namespace drelko::app {

IntervalTimer::IntervalTimer(bool enabled, int interval, QObject* parent)
    : QObject(parent), enabled_(enabled), interval_(interval) {
  UpdateTimer();
}

IntervalTimer::~IntervalTimer() {
  if (timerId_ != 0) killTimer(timerId_);
}

void IntervalTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdateTimer();
}

void IntervalTimer::SetInterval(int interval) {
  if (interval == interval_) return;
  interval_ = interval;
  UpdateTimer();
}

void IntervalTimer::UpdateTimer() {
  if (timerId_ != 0) killTimer(timerId_);
  timerId_ = 0;
  if (enabled_ && interval_ > 0) timerId_ = startTimer(interval_, Qt::CoarseTimer);
}

void IntervalTimer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timerId_) {
    QObject::timerEvent(event);
    return;
  }
  // A failure of the handler leaves through the event dispatch, where the default error box
  // shows it.
  if (OnTimer) OnTimer();
}

}  // namespace drelko::app
