#pragma once
// The reason for lowering or removing what a table owes: typed, or composed from the four
// stock reasons of the settings. The caller reads Memo1 on result 1.

#include "platform/ui/TouchDialog.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class Tprzycz_zmiany : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  static constexpr int kMaksDlugosc = 100;

  explicit Tprzycz_zmiany(QWidget* parent = nullptr);

  // The reason as entered (at most kMaksDlugosc characters).
  QString przyczyna() const;

  QLabel* Label1;
  QPlainTextEdit* Memo1;
  QPushButton* Panel1;
  QPushButton* Panel2;
  QPushButton* Panel3;
  QPushButton* Panel4;
  QPushButton* Image2;
  QPushButton* Image1;

 public slots:
  void PanelClick();
  void Image2Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void przytnij();
};

// Created at start-up.
extern Tprzycz_zmiany* przycz_zmiany;
