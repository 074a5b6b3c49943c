/*
 * Shows one patient, chosen by ID before the window opens: the name, the room with its building's
 * short name, and a photograph read from the database. The data is loaded on each show, and the
 * picture is kept unscaled in zdjecie_ and fitted to the label on each show and resize. The two
 * buttons end the window with Confirmed or Cancelled.
 */
#include "sales/payment/identyfikacja_wizualna.h"

#include "common/data/bazy_operacje.h"
#include "common/helpers/pytanie_.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::db;

Tiden_wiz::Tiden_wiz(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tiden_wiz"));
  setStyleSheet(QStringLiteral("Tiden_wiz { background: white; border: 2px solid gray; }"));
  auto* caly = new QVBoxLayout(this);
  Label1 = new QLabel(QStringLiteral("IDENTYFIKACJA WIZUALNA"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(platform::ui::touchFont(24));
  Label1->setAlignment(Qt::AlignCenter);
  caly->addWidget(Label1);
  Image3 = new QLabel(this);
  Image3->setObjectName(QStringLiteral("Image3"));
  Image3->setAlignment(Qt::AlignCenter);
  Image3->setMinimumSize(240, 240);
  Image3->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  caly->addWidget(Image3, 1);
  nz = new QLabel(this);
  nz->setObjectName(QStringLiteral("nz"));
  nz->setFont(platform::ui::touchFont(28));
  nz->setAlignment(Qt::AlignCenter);
  pok = new QLabel(this);
  pok->setObjectName(QStringLiteral("pok"));
  pok->setFont(platform::ui::touchFont(24));
  pok->setAlignment(Qt::AlignCenter);
  caly->addWidget(nz);
  caly->addWidget(pok);
  auto* dol = new QHBoxLayout;
  Image1 = new QPushButton(QStringLiteral("✔ Zatwierdź"), this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image2 = new QPushButton(QStringLiteral("✖"), this);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setStyleSheet(QStringLiteral("color: red;"));
  for (QPushButton* b : {Image1, Image2}) {
    b->setFont(platform::ui::touchFont(22));
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(200, 70);
    dol->addWidget(b);
  }
  caly->addLayout(dol);
  connect(Image1, &QPushButton::clicked, this, [this] { done(Confirmed); });
  connect(Image2, &QPushButton::clicked, this, [this] { done(Cancelled); });
  resize(640, 560);
}

// A stack window is made for each call; ID must be set before exec, because the data is read when
// the window shows.
int Tiden_wiz::identyfikuj(int id_kuracjusza) {
  Tiden_wiz okno;
  okno.ID = id_kuracjusza;
  return okno.exec();
}

void Tiden_wiz::showEvent(QShowEvent* event) {
  // FormShow runs first, so the labels and the picture are set before the base class handles the
  // show.
  FormShow();
  TouchDialog::showEvent(event);
}

void Tiden_wiz::FormShow() {
  // Clearing first means that a patient who is not found, or a failed query, leaves the window
  // empty rather than showing earlier contents.
  nz->clear();
  pok->clear();
  zdjecie_ = QPixmap();
  try {
    auto tr = utworz_transakcje(4);
    Statement q(*tr);
    // The left join keeps a patient with no room: the name and photograph still show and the room
    // stays empty.
    q.setSql(QStringLiteral("select K.NAZWISKO_IMIE, K.ZDJECIE, P.NUMER as POKOJ,\n"
                            "(select O.SKROT from OBIEKTY O where O.ID = P.OBIEKT) as OBIEKT\n"
                            "from KURACJUSZE K\n"
                            "left join POKOJE P on P.ID = K.ID_POKOJU1\n"
                            "where K.ID = :ID"));
    q.setParam(QStringLiteral("ID"), Variant(ID));
    q.execute();
    if (!q.eof()) {
      nz->setText(q.fieldByName(QStringLiteral("NAZWISKO_IMIE")).toString());
      QString pokoj = q.fieldByName(QStringLiteral("POKOJ")).toString();
      const QString obiekt = q.fieldByName(QStringLiteral("OBIEKT")).toString();
      // Room 12 in a building with the short name A shows as "12 [A]"; with no building name, only
      // the number shows.
      if (!obiekt.isEmpty()) pokoj += QStringLiteral(" [") + obiekt + QLatin1Char(']');
      pok->setText(pokoj);
      const QByteArray jpeg = q.fieldByName(QStringLiteral("ZDJECIE")).toBytes();
      QImage obraz;
      // A photograph that cannot be read shows as no photograph.
      if (!jpeg.isEmpty() && obraz.loadFromData(jpeg, "JPEG")) zdjecie_ = QPixmap::fromImage(obraz);
    }
    q.close();
  } catch (const std::exception& e) {
    zadaj_pytanie(false, QString::fromUtf8(e.what()), false);
  }
  pokaz_zdjecie();
}

void Tiden_wiz::resizeEvent(QResizeEvent* event) {
  TouchDialog::resizeEvent(event);
  // The picture is rescaled from the unscaled zdjecie_, not from the label's pixmap, so growing
  // the window never enlarges an already reduced copy.
  pokaz_zdjecie();
}

void Tiden_wiz::pokaz_zdjecie() {
  if (zdjecie_.isNull()) {
    Image3->clear();
    return;
  }
  // The photograph is fitted inside the label keeping its proportions, so a portrait photograph
  // leaves margins at the sides.
  Image3->setPixmap(zdjecie_.scaled(Image3->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
