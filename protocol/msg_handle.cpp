#include "protocol/msg_handle.h"

CMsgHandle* CMsgHandle::GetInstance() {
    // Created on first use and never destroyed, so it outlives every thread that uses it.
    static CMsgHandle* const instance = new CMsgHandle();
    return instance;
}
