/*
 * Sets the clipboard text and reads it back; true only when the read-back text equals what was
 * set.
 */
#include "ui/windows/common/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

bool CopyToClipboard(const std::wstring& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    const QString value = QString::fromStdWString(text);
    clipboard->setText(value);
    return clipboard->text() == value;
}
