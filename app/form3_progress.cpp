// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/form3_progress.h"

#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include "app/accessibility.h"
#include "app/text_bytes.h"

namespace nv {

// Turns a job's progress reports into calls on the progress window's widgets: ProgressBar2 follows
// the items, ProgressBar1 the current one. A caption equal to the present title returns early, so
// a repeated report is not announced again.
void Form3Progress::SetCaption(const std::string& caption) {
  const QString title = ShownText(caption);
  if (title == form_.windowTitle()) return;
  form_.setWindowTitle(title);
  // The caption is the only word on what the job does now.
  AnnounceWindowTitle(&form_);
}

void Form3Progress::SetItemMax(int count) { form_.ProgressBar2->setMaximum(count); }

void Form3Progress::SetItemPosition(int position) { form_.ProgressBar2->setValue(position); }

// SetPercent and SetBarPosition move the same bar, measured against its current maximum: with a
// range of 0 to 200, a value of 50 fills a quarter.
void Form3Progress::SetPercent(int percent) { form_.ProgressBar1->setValue(percent); }

void Form3Progress::SetBarMax(std::int32_t maximum) { form_.ProgressBar1->setMaximum(maximum); }

void Form3Progress::SetBarPosition(std::int32_t position) {
  form_.ProgressBar1->setValue(position);
}

void Form3Progress::SetAbortEnabled(bool enabled) { form_.BitBtn1->setEnabled(enabled); }

bool Form3Progress::IsVisible() { return form_.isVisible(); }

void Form3Progress::Show() { form_.show(); }

void Form3Progress::Hide() { form_.hide(); }

}  // namespace nv
