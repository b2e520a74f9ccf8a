#pragma once

// Diagnostic lines for the local log viewer: one UDP datagram per line
// (see comm_udp.h). Wide printf-style formats where "%s" takes a wide text,
// as in the rest of the program's formats. Callable from any thread.

// Level codes as they travel in the datagram.
constexpr int LOG_LEVEL_ERROR = 3;
constexpr int LOG_LEVEL_INFO = 6;
constexpr int LOG_LEVEL_DEBUG = 7;

// Process-wide threshold; fixed at 7 so all three levels are sent.
extern int g_nLogLevel;

void LogDebug(const wchar_t* format, ...);
void LogInfo(const wchar_t* format, ...);
void LogError(const wchar_t* format, ...);
