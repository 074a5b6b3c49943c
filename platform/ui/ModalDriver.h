#pragma once
// Plays a script against the real modal windows of the program, so a test can drive a
// dialog shown with exec() without blocking: it watches QApplication::activeModalWidget(),
// waits for each expected window by object name, then clicks, types and presses keys on
// its children by object name. A window nobody expected, or a step that cannot be played
// before the deadline, or a window still open when the script has ended, is recorded as a
// failure and the modal windows are closed, so the code under test returns instead of
// hanging.
//
//   platform::ui::ModalDriver d;
//   d.expect("Tpytanie").click("bitbtn1");
//   bool yes = zadaj_pytanie(true, "1", true);
//   EXPECT_TRUE(d.finished()) << d.report().toStdString();

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <vector>

class QWidget;

namespace platform::ui {

class ModalDriver : public QObject {
  Q_OBJECT

 public:
  // deadline: the longest wait for any one step (real time; only guards against hangs).
  explicit ModalDriver(std::chrono::milliseconds deadline = std::chrono::seconds(5));
  ~ModalDriver() override;

  // Waits until the window of that object name is the active modal window (a new one, or
  // one already seen that is active again after a window over it closed). Later steps
  // act on it.
  ModalDriver& expect(const QString& windowName);
  // Clicks a child (or the window itself) by object name: buttons through click(), other
  // widgets with a mouse press and release at their centre.
  ModalDriver& click(const QString& objectName);
  // Focuses the child and types the text one character at a time as key presses, so
  // validators and key filters see it as typed.
  ModalDriver& type(const QString& objectName, const QString& text);
  // Focuses the child and presses one key (Qt::Key_Return, Qt::Key_Backspace...).
  ModalDriver& press(const QString& objectName, int key);
  // Puts the text into an edit directly, as a caller that prefills the field does.
  ModalDriver& setText(const QString& objectName, const QString& text);
  // Runs a check or any other step with the current window.
  ModalDriver& run(std::function<void(QWidget* window)> step);
  // Ends the current window with this modal result.
  ModalDriver& close(int result);
  // Waits (keeping the event loop running) until the condition holds for the current
  // window, e.g. until a device's reply has reached it; fails at the deadline.
  ModalDriver& waitUntil(const QString& what, std::function<bool(QWidget* window)> condition);

  // Every step played and nothing failed.
  bool finished() const;
  int stepsLeft() const { return static_cast<int>(steps_.size() - next_); }
  const QStringList& transcript() const { return transcript_; }
  const QStringList& failures() const { return failures_; }
  // Transcript and failures as one text for a test's failure message.
  QString report() const;

  // The widget of that name in a window (or the window itself), else nullptr.
  static QWidget* find(QWidget* window, const QString& objectName);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Kind { Expect, Click, Type, Press, SetText, Run, Close, Wait };
  struct Step {
    Kind kind;
    QString name;
    QString text;
    int key = 0;
    std::function<void(QWidget*)> fn;
    std::function<bool(QWidget*)> condition;
  };

  ModalDriver& add(Step s);
  void tick();
  void perform(const Step& s, QPointer<QWidget> window);
  void fail(const QString& what);
  void abortAll();
  bool isKnown(QWidget* w) const;
  QString describe(const Step& s) const;

  std::chrono::milliseconds deadline_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  bool queued_ = false;  // an action is posted and has not started yet
  bool aborted_ = false;
  QPointer<QWidget> current_;
  QList<QPointer<QWidget>> known_;  // windows seen that are still shown
  QElapsedTimer waiting_;
  QTimer poll_;
  QStringList transcript_;
  QStringList failures_;
};

}  // namespace platform::ui
