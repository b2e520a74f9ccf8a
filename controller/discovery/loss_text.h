#pragma once

#include <cstdint>
#include <string>

// What is known when answers may have gone missing, in one wording for the
// command line, the log and the main window. The capture drops frames before
// anyone has read them, so they are only possibly answers; the controller's
// full queue refuses records already known to be device messages.
//   "1200 frames dropped by the capture (answers possibly among them) and
//    3 answers refused by the full queue"
// Either part is left out when its count is 0; "" when both are.
std::wstring LossText(uint64_t captureDropped, uint64_t queueRefused);
