/*
 * Builds the shared loss wording: each nonzero count adds a clause with its singular or plural
 * noun, and the queue clause gets a leading " and " only when the capture clause exists.
 */
#include "controller/discovery/loss_text.h"

std::wstring LossText(uint64_t captureDropped, uint64_t queueRefused) {
    std::wstring text;
    if (captureDropped > 0) {
        text = std::to_wstring(captureDropped) + (captureDropped == 1 ? L" frame" : L" frames") +
               L" dropped by the capture (answers possibly among them)";
    }
    if (queueRefused > 0) {
        text += (text.empty() ? L"" : L" and ") + std::to_wstring(queueRefused) +
                (queueRefused == 1 ? L" answer" : L" answers") + L" refused by the full queue";
    }
    return text;
}
