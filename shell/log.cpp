/*
 * Turns each log call into one datagram. The three level functions hand their arguments to
 * SendLine, which drops a line whose level is above g_nLogLevel and only counts a skip when the
 * channel is not accepting. Otherwise it formats the line, encodes it and sends it through the
 * process-wide CCommControl instance.
 */
#include "shell/log.h"

#include <cstdarg>

#include "shell/comm_control.h"
#include "shell/log_packet.h"
#include "shell/text_helpers.h"

int g_nLogLevel = LOG_LEVEL_DEBUG;

namespace {

void SendLine(int level, const wchar_t* format, va_list args) {
    if (g_nLogLevel < level) return;
    CCommUdp& channel = CCommControl::GetInstance()->Channel();
    // A line that would be dropped unsent is not formatted either.
    if (!channel.Accepting()) {
        channel.CountSkipped();
        return;
    }
    const std::wstring line = FormatTextV(format, args);
    // The buffer holds the largest packet, and EncodeLogPacket cuts the line to fit it, so the
    // length here is never 0 for lack of room.
    uint8_t datagram[LOG_MAX_PACKET_BYTES];
    const size_t length = EncodeLogPacket(level, line, datagram, sizeof datagram);
    CCommControl::GetInstance()->Send(datagram, static_cast<int>(length));
}

}  // namespace

void LogDebug(const wchar_t* format, ...) {
    // va_start and va_end stay in each caller because a va_list can only be opened in the function
    // that takes the '...'.
    va_list args;
    va_start(args, format);
    SendLine(LOG_LEVEL_DEBUG, format, args);
    va_end(args);
}

void LogInfo(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    SendLine(LOG_LEVEL_INFO, format, args);
    va_end(args);
}

void LogError(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    SendLine(LOG_LEVEL_ERROR, format, args);
    va_end(args);
}
