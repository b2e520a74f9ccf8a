/*
 * Either action may be empty and is then skipped; the exit code is the same in every case.
 */
#include "ui/logic/start_failure.h"

int AnswerStartFailure(const START_FAILURE_T& failure, const START_FAILURE_ACTIONS_T& actions) {
    if (actions.tell) actions.tell(failure.notice);
    if (failure.captureLibraryMissing && actions.startInstaller) actions.startInstaller();
    return START_FAILED_EXIT_CODE;
}
