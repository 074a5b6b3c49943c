#pragma once
// The updater window: has the service install a client program's prepared version once
// the program has closed, then starts the program again.

#include "platform/io/NamedLock.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // arguments: the command line after the program name ("UPDATE", key).
  explicit TForm1(const QStringList& arguments, QWidget* parent = nullptr);

  QLabel* Image1;
  QPlainTextEdit* Memo1;
  QPushButton* BitBtn4;
  QTimer start;

  // Ends the application (the updater is done or the operator left).
  std::function<void()> zakoncz;
  // Starts the updated program in its folder; errors are not reported.
  std::function<void(const QString& program, const QString& folder)> uruchom;

  // Set once the application is ending; every wait of the window then stops.
  static std::atomic<bool>& terminating();

  void startTimer();
  void BitBtn4Click();


 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void add(const QString& line);
  void pump(int ms);
  void work(const QString& key);
  // Waits until done holds or limitMs has passed (false), keeping the window alive and
  // saying what it waits for once the wait is longer than a moment; raises when the
  // application ends or the operator leaves.
  bool waitUI(const QString& what, int limitMs, const std::function<bool()>& done);

  bool left_ = false;

  QStringList arguments_;
};

namespace qnv {
// The window's face of the program: "UPDATE" and the client's key.
int runUpdaterWindow(int argc, char** argv);
// Forwards SERWER, WERSJA or AUTOUPDATE to the service; the exit code.
int forwardCommand(int argc, char** argv);
}  // namespace qnv
