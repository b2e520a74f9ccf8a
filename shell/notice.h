#pragma once

#include <functional>
#include <string>

// Messages the core must show before (or without) any window: standard error
// by default; the GUI installs a handler that shows its own message box.
using NoticeHook = std::function<void(const std::wstring& caption, const std::wstring& text)>;

void SetNoticeHook(NoticeHook hook);
void ShowNotice(const std::wstring& caption, const std::wstring& text);

// How fatal paths end the process (exit code as given). Replaceable so tests
// can observe a fatal path without losing the test process.
using ExitHook = std::function<void(int code)>;
void SetExitHook(ExitHook hook);
[[noreturn]] void ExitProcess(int code);
