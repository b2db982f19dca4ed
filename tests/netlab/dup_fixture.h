// The duplicate lab with a K8K module (password "pw", port 5020) at
// 10.77.0.9 in each of the namespaces a and b.
#pragma once
#include "netlab/lab_fixture.h"
#include "sim/sim.h"

namespace labtest {

class DupLab : public LabTest<netlab::DuplicateLab> {
 protected:
  static constexpr uint16_t kPort = 5020;
  void LabSetUp() override {
    StartModule(lab_->a, &a_);
    StartModule(lab_->b, &b_);
  }
  void LabTearDown() override {
    for (size_t i = 0; i < zvio.m_v8K.size(); ++i)
      if (zvio.m_v8K[i]) ZVEIO_Disconnect(int(zv::kBase8K + 1 + i));
    char ip[] = "10.77.0.9";
    ZVIO_TableDel(ip);
    a_.reset();
    b_.reset();
  }
  static void StartModule(netlab::DeviceNs& ns, std::unique_ptr<zvsim::TcpDevice>* out) {
    std::string err;
    bool ok = false;
    ns.Run([&] {
      *out = std::make_unique<zvsim::TcpDevice>("10.77.0.9", kPort);
      zvsim::K8kConfig cfg;
      cfg.login = true;
      cfg.password = "pw";
      (*out)->ConfigureK8k(cfg);
      ok = (*out)->Start(&err);
    });
    ASSERT_TRUE(ok) << err;
  }
  static int Change(const uint8_t* mac, const char* password, const char* new_address, uint32_t timeout_ms = 500) {
    char ip[] = "10.77.0.9", pw[16], to[32];
    std::snprintf(pw, sizeof pw, "%s", password);
    std::snprintf(to, sizeof to, "%s", new_address);
    uint8_t hw[6];
    std::memcpy(hw, mac, 6);
    return ZVIO_ChangeDupIP(ip, kPort, hw, timeout_ms, pw, to);
  }

  std::unique_ptr<zvsim::TcpDevice> a_, b_;
};

constexpr uint8_t kMacA[6] = {2, 0, 0, 0, 0, 0x0a};
constexpr uint8_t kMacB[6] = {2, 0, 0, 0, 0, 0x0b};

}  // namespace labtest
