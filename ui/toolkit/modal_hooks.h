#pragma once

#include <functional>
#include <optional>

#include <QString>

class QWidget;
class WindowImplBase;

// Answers modal windows without a user: once a modal window is shown and its
// loop runs, the hook sees the window and answers a close code to close it
// with, or nothing to leave it running (the hook may click its controls
// instead). Unset, modal windows wait for the user.
using ModalAnswerHook = std::function<std::optional<int>(WindowImplBase& window)>;
void SetModalAnswerHook(ModalAnswerHook hook);
const ModalAnswerHook& GetModalAnswerHook();

// Asks the user for a file to save to, or to open. The filter is written
// "Name(*.ext)|*.ext|Other(*.*)|*.*||"; the prompt starts in the process's
// current directory and leaves it unchanged. False when the user cancels.
class IFilePrompt {
public:
    virtual ~IFilePrompt() = default;
    virtual bool PromptSaveFile(QWidget* owner, const QString& title, const QString& filter, QString& path) = 0;
    // An existing file; a prompt made only for saving cancels.
    virtual bool PromptOpenFile(QWidget*, const QString&, const QString&, QString&) { return false; }
};

// The prompt in use: the one set, or the standard file dialog. Setting
// nullptr returns to the standard dialog; the caller keeps ownership.
IFilePrompt* GetFilePrompt();
void SetFilePrompt(IFilePrompt* prompt);

// "Name(*.ext)|*.ext|...||" as a Qt file dialog filter ("Name(*.ext);;...").
QString ToQtFileFilter(const QString& filter);
