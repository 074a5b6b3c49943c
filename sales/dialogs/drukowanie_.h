#pragma once
// The print window: "Trwa drukowanie..." shows while a report's pages go to the printer.
// The printouts of the sales desk print through it and tell their callers how it went.

#include "common/helpers/typy.h"
#include "platform/report/Output.h"
#include "platform/report/Report.h"
#include "platform/ui/TouchDialog.h"

#include <memory>

class QLabel;

class Tdrukowanie : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Tdrukowanie(QWidget* parent = nullptr);

  QLabel* Label1;

  // What to print: a document made beforehand, or a report made when the print starts.
  void ustaw(const platform::report::Document& dokument, const platform::report::PrintJob& wydruk);
  void ustaw(std::shared_ptr<platform::report::Report> raport, const platform::report::PrintJob& wydruk);
  const platform::report::Outcome& wynik() const { return wynik_; }

  // The window closes itself once the print is done.
  void reject() override {}

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void drukuj();

  platform::report::Document dokument_;
  std::shared_ptr<platform::report::Report> qRep;
  platform::report::PrintJob wydruk_;
  platform::report::Outcome wynik_;
  bool zaczete_ = false;
};

// Prints while the window shows; the outcome of the print (a job the spooler took counts
// as printed). Shows no message: the caller says what failed.
platform::report::Outcome drukuj_w_oknie(const platform::report::Document& dokument, const platform::report::PrintJob& wydruk);
platform::report::Outcome drukuj_w_oknie(std::shared_ptr<platform::report::Report> rep, const platform::report::PrintJob& wydruk);

// A sales-desk printout of a request: its copies and printer, shown in the preview window
// when the request asks for it, else printed through the print window. A document without
// pages prints nothing and counts as done (a preview asked for says there is nothing to
// print). A failure is told to the operator once
// (naming the printout and the printer) and answers false.
bool drukuj_dokument(platform::report::Document& dokument, const TWydruk& td, const QString& nazwa);
