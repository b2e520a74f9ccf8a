#include "shell/comm_control.h"

CCommControl* CCommControl::GetInstance() {
    // Never destroyed: threads may log until the process ends.
    static CCommControl* instance = new CCommControl();
    return instance;
}

int CCommControl::Open() { return m_udp.Open(); }

int CCommControl::Send(const void* data, int length) { return m_udp.Send(data, length); }
