#pragma once
// A register with its dialog's controls talking to a simulated card terminal, over the
// shared database, so what reaches KARTA_POTW_ZAPL is seen: the card-terminal tests' fixture.
#include "common/data/bazy_operacje.h"
#include "common/helpers/stanowisko.h"
#include "devices/terminale_platnicze.h"
#include "platform/core/Clock.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Questions.h"
#include "tests/sim/FakeTerminal.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <string>

// The register and its database without a terminal of its own: a test that sets up the
// terminal (or what stands in front of it) itself calls podlacz.
class NaTerminaluBaza : public ::testing::Test {
 protected:
  // skala: how fast the program's clock and the terminal run.
  explicit NaTerminaluBaza(double skala) : skala_(skala) {}

  void SetUp() override {
    // Keys and tokens a terminal stored in an earlier test: every test starts unpaired.
    wyczysc_terminale();
    platform::clock::setTimeScale(skala_);
    db = testenv::createSharedDatabase(false);
    ustaw_baze_glowna(db.get());
    id_stacji = "aa-bb-cc-dd-ee-ff";
    term = std::make_unique<devices::Tterm_plat>(&ui);
    term->oper.id = 4;
    term->id_plat = 812;
  }
  void TearDown() override {
    term.reset();
    ustaw_baze_glowna(nullptr);
    platform::clock::setTimeScale(1.0);
    wyczysc_terminale();
  }
  static void wyczysc_terminale() {
    platform::settings::Registry(platform::settings::Registry::Root::CurrentUser)
        .deleteKey(QStringLiteral("Software\\BRIMAL\\Ostrelia\\TerminalePlatnicze"));
  }
  // dane: the terminal's own setting.
  void podlacz(const QString& protokol, const QString& adres, int port, const QString& dane = {}) {
    term->ustaw(protokol, adres, port, dane);
  }

  // "T 46.25 812 4" (status, amount, document, operator) for each row stored, in order.
  QStringList wiersze() {
    const QString w = zwroc_sql("select list(STATUS || ' ' || cast(KWOTA as numeric(18, 2)) || ' ' || ID_POW || ' ' || "
                                "OPERATOR, '|') from (select * from KARTA_POTW_ZAPL order by ID)",
                                "", {})
                          .toString();
    return w.isEmpty() ? QStringList() : w.split('|');
  }

  // The stored document without its declaration.
  std::string dokument() {
    const QString d = zwroc_sql("select first 1 POTW from KARTA_POTW_ZAPL order by ID", "", {}).toString();
    return d.mid(d.indexOf("?>") + 2).toStdString();
  }

  platform::ui::ScriptedQuestions questions;
  platform::ui::ScopedSeam<platform::ui::Questions> seam{questions};
  sim::FakeTerminalControls ui;
  std::unique_ptr<platform::db::Connection> db;
  std::unique_ptr<devices::Tterm_plat> term;

 private:
  double skala_;
};

template <class Terminal>
class NaTerminalu : public NaTerminaluBaza {
 protected:
  NaTerminalu(double skala, QString protokol, QString dane = {})
      : NaTerminaluBaza(skala), terminal{skala}, protokol_(std::move(protokol)), dane_(std::move(dane)) {}

  void SetUp() override {
    NaTerminaluBaza::SetUp();
    podlacz(protokol_, adres_terminala(), terminal.port(), dane_);
  }
  virtual QString adres_terminala() { return QStringLiteral("127.0.0.1"); }

  Terminal terminal;

 private:
  QString protokol_, dane_;
};
