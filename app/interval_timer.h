// The windows' timer: fires every Interval milliseconds while Enabled, calling OnTimer. Setting
// Enabled or Interval to the value it already has does nothing; any real change starts the
// countdown anew. So a handler that disables the timer and sets its interval to 0 makes it fire
// once per arming, and arming it again before it has fired neither restarts it nor adds a run.
#pragma once

#include <QObject>
#include <functional>

namespace drelko::app {

// The delay of work deferred until the current event has been handled completely (opening the
// progress window after the start button's click; starting the run once that window is on
// screen): a one-shot arming of a timer with this interval.
inline constexpr int kOneShotDelay = 100;

class IntervalTimer : public QObject {
 public:
  IntervalTimer(bool enabled, int interval, QObject* parent);
  ~IntervalTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  int Interval() const { return interval_; }
  void SetInterval(int interval);

  std::function<void()> OnTimer;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  // Stops the running countdown and starts one when enabled with an interval.
  void UpdateTimer();

  bool enabled_;
  int interval_;
  int timerId_ = 0;
};

}  // namespace drelko::app
