#pragma once

#include <cstdint>

#include "protocol/config_items.h"

// In-memory records of the XML messages. Fixed-width, terminated wide texts;
// zeroed before they are filled.

struct DISCOVER_MSG_T {
    int32_t MsgSeq;
    wchar_t Protocal[16];
    wchar_t Type[12];
    wchar_t DeviceID[64];
    wchar_t Extension[12];
    wchar_t Flag[12];
    wchar_t Spare[12];  // not sent
};

struct DISCOVER_ACK_T {
    int32_t MsgSeq;
    wchar_t Protocal[16];
    wchar_t Type[12];
    wchar_t DeviceID[64];
    wchar_t Extension[12];
    wchar_t IP[16];
    wchar_t FW[16];
    wchar_t DeviceName[128];  // filled with at most 64 characters, terminator included
    wchar_t RTSP[128];
    wchar_t Flag[12];
    wchar_t DiscoverMethod[12];
    wchar_t DeviceCode[12];
    wchar_t MAC[20];
    wchar_t WorkMAC[20];
    wchar_t Model[64];
    wchar_t MsgType[16];  // the message's own Type (beside Params), which says what kind of message it is
};

struct CONFIG_MODULE_T {
    CONFIG_ITEM_LIST szItem;
};

struct CONFIG_MSG_T {
    wchar_t szProtocal[16];
    CONFIG_MODULE_T module;
};

struct ACK_MSG_T {
    wchar_t Protocal[16];
    wchar_t MsgID[32];
    wchar_t MsgCRC[32];
    wchar_t Result[32];
    wchar_t Info[256];
};

struct AUTHENTICATE_MSG_T {
    int32_t LoginType;  // 0: "Web"
    wchar_t User[64];
    wchar_t Pwd[64];
    wchar_t UUID[64];
};

struct COMMON_ACK_T {
    int32_t Result;
    wchar_t UUID[64];
    wchar_t Desc[256];
};

constexpr int REMOTE_CONTROL_ITEM_COUNT = 8;
constexpr int REMOTE_CONTROL_ITEM_CHARS = 32;

struct REMOTE_CONTROL_MSG_T {
    wchar_t Protocal[16];
    wchar_t Type[16];
    wchar_t Item[REMOTE_CONTROL_ITEM_COUNT][REMOTE_CONTROL_ITEM_CHARS];
};
