/*
 * Keeps two replaceable hooks, one for user notices and one for ending the process, behind a
 * single mutex. ShowNotice and ExitProcess copy the hook out under the lock and call it after
 * releasing it, so a hook may itself call SetNoticeHook or SetExitHook without deadlocking on the
 * non-recursive mutex. With no notice hook, the caption and text go to standard error as UTF-8, as
 * "caption: text".
 */
#include "shell/notice.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "shell/text_helpers.h"

namespace {

std::mutex g_hookLock;
NoticeHook g_noticeHook;
ExitHook g_exitHook;

}  // namespace

void SetNoticeHook(NoticeHook hook) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_noticeHook = std::move(hook);
}

void ShowNotice(const std::wstring& caption, const std::wstring& text) {
    NoticeHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        hook = g_noticeHook;
    }
    if (hook) {
        hook(caption, text);
        return;
    }
    fprintf(stderr, "%s: %s\n", WideToUtf8String(caption).c_str(), WideToUtf8String(text).c_str());
    fflush(stderr);
}

void SetExitHook(ExitHook hook) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_exitHook = std::move(hook);
}

void ExitProcess(int code) {
    ExitHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        hook = g_exitHook;
    }
    if (hook) hook(code);  // a test hook may throw or longjmp out; otherwise fall through
    // _Exit runs no atexit handlers and no static destructors, so every C stream is flushed here
    // first or buffered output would be lost.
    fflush(nullptr);
    _Exit(code);
}
