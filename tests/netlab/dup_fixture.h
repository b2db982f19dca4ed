// The duplicate lab with a K8K module (password "pw", port 5020) at
// 10.77.0.9 in each of the namespaces a and b.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

  // What a change must leave behind, whichever way it ended: no host route
  // and no permanent ARP entry for 10.77.0.9. Then module a gives the
  // address up and the kernel's own entries are flushed: the host must
  // reach the one holder left, b, through an ordinary ARP answer (an entry
  // that pins the address to another hardware address makes it unreachable).
  // a holds the address again afterwards.
  void ExpectTheHostReachesTheOtherHolder() {
    EXPECT_EQ(netlab::CountObjects(labtest::Show("route"), {{"dst", "10.77.0.9"}}), 0);
    std::string permanent;
    ASSERT_TRUE(netlab::Ip({"-j", "neigh", "show", "nud", "permanent"}, &permanent));
    EXPECT_EQ(netlab::CountObjects(permanent, {{"dst", "10.77.0.9"}}), 0) << permanent;
    ASSERT_TRUE(lab_->a.Ip({"addr", "del", "10.77.0.9/24", "dev", "ea"}));
    struct Readd {
      netlab::DeviceNs& ns;
      ~Readd() { EXPECT_TRUE(ns.Ip({"addr", "add", "10.77.0.9/24", "dev", "ea"})); }
    } readd{lab_->a};
    ASSERT_TRUE(netlab::Ip({"neigh", "flush", "dev", "br0"}));
    EXPECT_EQ(netlab::CountObjects(labtest::Show("neigh"), {{"dst", "10.77.0.9"}}), 0);
    const int before = b_->accepted();
    EXPECT_TRUE(Reaches("10.77.0.9", kPort, 3000));
    EXPECT_TRUE(b_->WaitForAccepted(before + 1, 2000));
  }

  // A TCP connect within ms, reset at once (no closing exchange).
  static bool Reaches(const char* ip, uint16_t port, int ms) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (!ok && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      ok = poll(&p, 1, ms) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(fd);
    return ok;
  }

  std::unique_ptr<zvsim::TcpDevice> a_, b_;
};

constexpr uint8_t kMacA[6] = {2, 0, 0, 0, 0, 0x0a};
constexpr uint8_t kMacB[6] = {2, 0, 0, 0, 0, 0x0b};

}  // namespace labtest
