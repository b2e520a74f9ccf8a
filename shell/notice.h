#pragma once

#include <functional>
#include <string>

// A message for the user: a caption and a text. The core returns one with a
// failure it cannot mend (the log channel, the transport); the program decides
// how to show it and whether to end.
struct NOTICE_T {
    std::wstring caption;
    std::wstring text;
};

// Messages shown before (or without) any window: standard error by default;
// the GUI installs a handler that shows its own message box.
using NoticeHook = std::function<void(const std::wstring& caption, const std::wstring& text)>;

void SetNoticeHook(NoticeHook hook);
void ShowNotice(const std::wstring& caption, const std::wstring& text);

// How fatal paths end the process (exit code as given). Replaceable so tests
// can observe a fatal path without losing the test process.
using ExitHook = std::function<void(int code)>;
void SetExitHook(ExitHook hook);
[[noreturn]] void ExitProcess(int code);
