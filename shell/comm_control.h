/*
 * Declares the never-destroyed singleton that owns the log channel's socket and forwards Open and
 * Send to it.
 */
#pragma once

#include "shell/comm_udp.h"

// Process-wide owner of the log channel.
class CCommControl {
public:
    static CCommControl* GetInstance();
    virtual ~CCommControl() = default;

    int Open();
    int Send(const void* data, int length);
    CCommUdp& Channel() { return m_udp; }

private:
    CCommControl() = default;
    CCommUdp m_udp;
};
