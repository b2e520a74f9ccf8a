#pragma once

#include <string>

#include <sys/types.h>

// The folder for the user's run-time files (the single-instance lock and
// socket): $XDG_RUNTIME_DIR when it names an absolute folder that the user
// owns and nobody else may write to; otherwise <fallbackBase>/fennick-<uid>,
// made with mode 0700 when missing, and used only when it is a real folder
// (not a link) owned by the user, whose mode is then narrowed to 0700. ""
// when neither can be used.
std::string ResolveRuntimeFolder(const char* xdgRuntimeDir, const std::string& fallbackBase, uid_t uid);

// ResolveRuntimeFolder for this process: its environment, /tmp, its user.
std::string GetRuntimeFolder();
