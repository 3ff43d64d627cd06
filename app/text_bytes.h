// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include <QString>

class QLineEdit;
class QListWidgetItem;

namespace nv {

// The one place where the core's text (bytes, UTF-8 where they are text) meets Qt's (UTF-16).
// Settings and names from other systems may hold bytes that are not UTF-8 (a Latin-1 folder
// name): they are shown as "\xNN" and never changed by merely passing through a control.

// `bytes` as shown to the user: UTF-8 decoded, every byte outside valid UTF-8 as "\xNN".
QString ShownText(std::string_view bytes);
// What the user typed, as the core keeps it: UTF-8.
std::string TypedBytes(const QString& text);

// Shows `bytes` in `edit` and keeps them: BytesOf gives them back exactly while the shown text
// is unchanged, and TypedBytes of the new text once the user changed it.
void SetBytes(QLineEdit& edit, const std::string& bytes);
std::string BytesOf(const QLineEdit& edit);

// The same for a list item: its text is ShownText, its bytes ride along.
void SetBytes(QListWidgetItem& item, const std::string& bytes);
std::string BytesOf(const QListWidgetItem& item);

}  // namespace nv
