/*
 * Connects a serial frame reader, made as a child of the window, to the window's callback. Frames
 * are dropped while informuj shows a message, and the port is closed whenever the window hides or
 * this object is destroyed.
 */
#include "sales/payment/czytnik_okna.h"

#include "common/dialogs/haslo.h"
#include "common/helpers/pytanie_.h"
#include "platform/io/SerialFrameReader.h"

#include <QEvent>
#include <QWidget>

CzytnikOkna::CzytnikOkna(QWidget* okno, std::function<void(const QByteArray&)> przyjmij)
    : QObject(okno), port_(new platform::io::SerialFrameReader(okno)) {
  port_->setObjectName(QStringLiteral("SerialPortNG1"));
  connect(port_, &platform::io::SerialFrameReader::frameReceived, this,
          [this, przyjmij = std::move(przyjmij)](const QByteArray& ramka) {
            // The flag is checked for each frame as it arrives, so a card held during a message is
            // lost, not delivered afterwards.
            if (!komunikat_) przyjmij(ramka);
          });
  // The filter sits on the window itself, so eventFilter sees the window's Hide.
  okno->installEventFilter(this);
}

CzytnikOkna::~CzytnikOkna() { port_->close(); }

void CzytnikOkna::otworz() { otworz_czytnik_rfid(*port_); }

void CzytnikOkna::informuj(const QString& tekst, int rozmiar) {
  komunikat_ = true;
  zadaj_pytanie(false, tekst, rozmiar, false);
  komunikat_ = false;
}

void CzytnikOkna::informuj(const QString& tekst) {
  komunikat_ = true;
  zadaj_pytanie(false, tekst, false);
  komunikat_ = false;
}

bool CzytnikOkna::eventFilter(QObject* obiekt, QEvent* zdarzenie) {
  // However the window goes, the next screen finds the port free.
  if (zdarzenie->type() == QEvent::Hide) port_->close();
  return QObject::eventFilter(obiekt, zdarzenie);
}
