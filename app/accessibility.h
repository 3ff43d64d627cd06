// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace nv {

// Lets assistive technologies see the main window and the progress window as frames (a plain
// top-level widget shows as a filler), named by their titles. Call once, before the windows.
void InstallWindowAccessibility();

// Tells assistive technologies that `window`'s title changed, so the step it names is read out.
void AnnounceWindowTitle(QWidget* window);

}  // namespace nv
