#pragma once
// The picture shown while the program starts.

#include <QWidget>

class QFrame;
class QLabel;
class QTimer;

class Tpowitanie : public QWidget {
  Q_OBJECT

 public:
  explicit Tpowitanie(QWidget* parent = nullptr);

  QFrame* Panel1;
  QLabel* Image1;
  QTimer* j;

 public slots:
  // Closes the splash at the latest ten seconds after it was shown.
  void jTimer();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // Goes as soon as a modal window (a message, a question, a login) opens: always on top,
  // it would cover it.
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The splash of the running program (created at start, freed by the main window).
extern Tpowitanie* powitanie;
