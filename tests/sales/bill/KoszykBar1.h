#pragma once
// The station basket -1 of sales point BAR1 over the demo data, sold by Nowak Piotr, with the
// questions answered by the test and a 1024×768 screen. `dodaj_pozycje` puts in its two
// lines: 5 Coca-Cola (stock 120 -> 115) and 2 Espresso (0.008 kg of coffee each).

#include "common/helpers/stanowisko.h"
#include "platform/core/Currency.h"
#include "platform/ui/Questions.h"
#include "platform/ui/ScreenMetrics.h"
#include "platform/ui/Seam.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/bill/rachunek_szegolowy.h"
#include "tests/support/DemoFixture.h"

#include <gtest/gtest.h>

#include <memory>

class KoszykBar1 : public testenv::StanowiskoBar1 {
 protected:
  void SetUp() override {
    StanowiskoBar1::SetUp();
    stolik_stanowiska = -1;
    biezacy_stolik = -1;
    magazyn_towarow = 1;
    magazyn_uslug = 3;
    pxd_operator = R_oper{QStringLiteral("Nowak Piotr"), 3, 0, QStringLiteral("PA"), QString()};
    pytania_ = std::make_unique<platform::ui::ScopedSeam<platform::ui::Questions>>(pytania);
  }
  void TearDown() override {
    pytania_.reset();
    StanowiskoBar1::TearDown();
    pxd_operator = R_oper();
  }
  void dodaj_pozycje() {
    using platform::Currency;
    ASSERT_TRUE(dodaj_do_rachunku(-1, 1, QStringLiteral("M"), Currency::fromInt(5), Currency::fromInt(-1), false, QString()));
    ASSERT_TRUE(dodaj_do_rachunku(-1, 1, QStringLiteral("U"), Currency::fromInt(2), Currency::fromInt(-1), false, QString()));
  }

  platform::ui::ScriptedQuestions pytania;
  std::unique_ptr<platform::ui::ScopedSeam<platform::ui::Questions>> pytania_;
  platform::ui::ScopedScreenMetrics ekran{QRect(0, 0, 1024, 768)};
};
