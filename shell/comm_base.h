#pragma once

// An abstract communication channel; the log channel is its one kind.
class CCommBase {
public:
    virtual ~CCommBase() = default;
    virtual int Open() = 0;
    virtual int Recv(void* buffer, int length) = 0;
    virtual int Send(const void* data, int length) = 0;
    virtual int Close() = 0;
};
