// A tag-data connection that a device opened towards the host.
#pragma once
#include "core/zv_types.h"

class CSockEIOTagData {
public:
    explicit CSockEIOTagData(int sock = -2) : m_nSocket(sock) {}
    virtual ~CSockEIOTagData() {}
    CSockEIOTagData(const CSockEIOTagData&) = delete;
    CSockEIOTagData& operator=(const CSockEIOTagData&) = delete;

    int m_nSocket;  // the accepted socket
};
