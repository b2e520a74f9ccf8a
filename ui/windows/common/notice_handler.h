#pragma once

// Shows the core's notices (fatal errors before or without a window) as the
// program's message box, on the GUI thread whatever thread raised them.
void InstallNoticeHandler();
