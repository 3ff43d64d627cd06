// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QListWidget;
class QWidget;

namespace nv {

// Lets assistive technologies see the main window and the progress window as frames (a plain
// top-level widget shows as a filler), named by their titles. Call once, before the windows.
void InstallWindowAccessibility();

// Tells assistive technologies that `window`'s title changed, so the step it names is read out.
void AnnounceWindowTitle(QWidget* window);

// Lets assistive technologies check and uncheck the entries of `list`, a list of check boxes:
// each checkable entry is a check box that says whether it is checked, says so again when that
// changes (by Space, the mouse or the program), and whose Toggle action checks or unchecks it
// as Space does, where Qt's own only selects the row. Call right after making the list.
void MakeCheckListAccessible(QListWidget* list);

}  // namespace nv
