#pragma once
// Closes a form left idle on the touch screen: counts the time without keyboard or mouse
// input while the form is the active window, shows the countdown in its caption during
// the last TimeOutMsg seconds, flashes it during the last TimeOutFlash seconds and at
// zero closes it or runs OnTimeOut. Set Enabled false while the form works to pause it.

#include <QObject>
#include <QString>
#include <functional>

class QTimer;
class QWidget;

class TTimeOut : public QObject {
  Q_OBJECT

 public:
  // owner: a widget on the form to watch (the form itself will do).
  explicit TTimeOut(QObject* owner);
  ~TTimeOut() override;

  bool Enabled() const { return FEnabled; }
  // Also restarts the idle clock.
  void setEnabled(bool value);
  QString Caption() const { return FCaption; }
  void setCaption(const QString& value) { FCaption = value; }
  int TimeOut() const { return FTimeOut; }
  void setTimeOut(int seconds) { FTimeOut = seconds; }
  int TimeOutMsg() const { return FTimeOutMsg; }
  void setTimeOutMsg(int seconds) { FTimeOutMsg = seconds; }
  int TimeOutFlash() const { return FTimeOutFlash; }
  void setTimeOutFlash(int seconds) { FTimeOutFlash = seconds; }

  // Run at zero instead of closing the form.
  std::function<void(TTimeOut*)> OnTimeOut;

 public slots:
  // One step of the 200 ms timer.
  void FTimerTimer();

 signals:
  // The form's window was flashed (once per tick in the last seconds).
  void flashed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static qint64 tickCount();
  QWidget* form() const;

  QTimer* FTimer;
  qint64 FLast;
  QString FLastCaption;
  QString FCaption;
  int FCaptionLength = 0;
  int FTimeOut = 600;
  int FTimeOutMsg = 60;
  int FTimeOutFlash = 10;
  bool FEnabled = true;
};
