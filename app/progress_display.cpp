// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/progress_display.h"

#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include "app/accessibility.h"
#include "app/text_bytes.h"

namespace nv {

// Forwards a job's progress calls to the controls of the borrowed TForm3 and keeps no state of its
// own. A caption equal to the current title is dropped early, so it is not announced again.
void ProgressWindowDisplay::SetCaption(const std::string& caption) {
  const QString title = ShownText(caption);
  if (title == form_.windowTitle()) return;
  form_.setWindowTitle(title);
  // The caption is the only word on what the job does now.
  AnnounceWindowTitle(&form_);
}

void ProgressWindowDisplay::SetItemMax(int count) { form_.ProgressBar2->setMaximum(count); }

void ProgressWindowDisplay::SetItemPosition(int position) {
  form_.ProgressBar2->setValue(position);
}

void ProgressWindowDisplay::SetPercent(int percent) { form_.ProgressBar1->setValue(percent); }

// Replaces the 0 to 100 range the window starts with. SetPercent and SetBarPosition set the same
// bar, so both are then measured against this maximum.
void ProgressWindowDisplay::SetBarMax(std::int32_t maximum) {
  form_.ProgressBar1->setMaximum(maximum);
}

void ProgressWindowDisplay::SetBarPosition(std::int32_t position) {
  form_.ProgressBar1->setValue(position);
}

void ProgressWindowDisplay::SetAbortEnabled(bool enabled) { form_.BitBtn1->setEnabled(enabled); }

bool ProgressWindowDisplay::IsVisible() { return form_.isVisible(); }

void ProgressWindowDisplay::Show() { form_.show(); }

void ProgressWindowDisplay::Hide() { form_.hide(); }

}  // namespace nv
