/*
 * Keeps two process-wide settings in file-scope globals: the hook that answers modal windows, and
 * the file prompt. When no prompt is set, a standard prompt built on a non-native QFileDialog is
 * used. ToQtFileFilter converts the "|"-separated filter strings into Qt's ";;" form for that
 * dialog.
 */
#include "ui/toolkit/modal_hooks.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

namespace {

ModalAnswerHook g_modalAnswerHook;
IFilePrompt* g_filePrompt = nullptr;

class CStandardFilePrompt : public IFilePrompt {
public:
    bool PromptSaveFile(QWidget* owner, const QString& title, const QString& filter, QString& path) override {
        QFileDialog dialog(owner, title, QDir::currentPath(), ToQtFileFilter(filter));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The overwrite question is the caller's own.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // Cancelling, or accepting with no selection, leaves path unchanged and returns false.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        path = dialog.selectedFiles().first();
        return true;
    }
    bool PromptOpenFile(QWidget* owner, const QString& title, const QString& filter, QString& path) override {
        QFileDialog dialog(owner, title, QDir::currentPath(), ToQtFileFilter(filter));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        path = dialog.selectedFiles().first();
        return true;
    }
};

}  // namespace

void SetModalAnswerHook(ModalAnswerHook hook) { g_modalAnswerHook = std::move(hook); }

const ModalAnswerHook& GetModalAnswerHook() { return g_modalAnswerHook; }

IFilePrompt* GetFilePrompt() {
    // Created on first use and kept for the rest of the program; it serves whenever no prompt is
    // set.
    static CStandardFilePrompt standard;
    return g_filePrompt ? g_filePrompt : &standard;
}

void SetFilePrompt(IFilePrompt* prompt) { g_filePrompt = prompt; }

QString ToQtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    // Pairs of (shown name, pattern list); an empty name ends the list.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts.at(i);
        if (name.isEmpty()) break;
        QString patterns = parts.at(i + 1);
        patterns.replace(u';', u' ');
        entries.append(name.contains(u'(') ? name : QStringLiteral("%1 (%2)").arg(name, patterns));
    }
    return entries.join(QStringLiteral(";;"));
}
