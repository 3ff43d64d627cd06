// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/progress_window.h"

#include <utility>

#include <QCloseEvent>
#include <QFont>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

namespace nv {

// Builds a small fixed-size progress window and keeps it centred over the main window. It has no
// Qt parent, so destroying the main window does not delete it. Centring runs once here and again
// at each show, and the Abort click is passed to the callback given here.
TForm3::TForm3(QWidget* center_on, std::function<void()> on_abort)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      center_on_(center_on),
      on_abort_(std::move(on_abort)) {
  setObjectName(QStringLiteral("Form3"));
  setWindowTitle(QStringLiteral("Please wait... sending data."));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(262, 68);

  ProgressBar2 = new QProgressBar(this);  // owned by this window, as every control below
  ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
  ProgressBar2->setGeometry(2, 2, 258, 12);
  ProgressBar2->setTextVisible(false);
  ProgressBar2->setValue(0);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(2, 17, 258, 17);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                            QStringLiteral("Abort"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setGeometry(180, 40, 80, 24);
  BitBtn1->setToolTip(QStringLiteral("Abort connection with FTP server"));
  // Abort stays off until a job turns it on through ProgressWindowDisplay::SetAbortEnabled.
  BitBtn1->setEnabled(false);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm3::BitBtn1Click);

  CenterOnOwner();
}

void TForm3::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  CenterOnOwner();  // the frame is known only now
}

void TForm3::closeEvent(QCloseEvent* event) { event->ignore(); }

void TForm3::CenterOnOwner() {
  // The QPointer also turns null when the main window is destroyed, and this window then stays
  // where it is.
  if (center_on_ == nullptr) return;
  const QRect frame = frameGeometry();
  // Half the frame's size is taken off the centre: a 262 wide frame over a centre at x = 500
  // starts at x = 369.
  const QPoint corner =
      center_on_->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2);
  move(corner);  // move() places the frame's corner
}

void TForm3::BitBtn1Click() {
  // Calling an empty std::function would throw, so without a callback the click does nothing.
  if (on_abort_) on_abort_();
}

}  // namespace nv
