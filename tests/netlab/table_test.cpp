// ARP entries and host routes in the interface lab. The device behind v1 is
// 10.78.1.9 with MAC 02:00:00:00:01:09, in its own namespace.
#include <arpa/inet.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/IPHelp.h"
#include "netlab/lab_fixture.h"
#include "sim/sim.h"

namespace {

using Lab = labtest::LabTest<netlab::InterfaceLab>;

// The same MAC as kDevMacText, in bytes: the address the interface lab gives the peer of v1 in
// ns[0].
uint8_t kDevMac[6] = {2, 0, 0, 0, 1, 9};
const char* kDevMacText = "02:00:00:00:01:09";

// Matches on "dst" alone, so an entry counts whatever its device, MAC or state.
int NeighEntries(const char* ip) { return netlab::CountObjects(labtest::Show("neigh"), {{"dst", ip}}); }
int HostRoutes(const char* ip) { return netlab::CountObjects(labtest::Show("route"), {{"dst", ip}}); }

// Connects to ip:port and resets the connection at once (no closing
// exchange afterwards that would bring an ARP entry back).
bool Reaches(const char* ip, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  // With linger on and a zero time-out, close drops the connection with a reset instead of a FIN
  // exchange, so no later packet to the device refreshes the ARP entry.
  linger lg{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  close(fd);
  return ok;
}

TEST_F(Lab, AddSetsEntryAndRouteThatReachTheDeviceDelRemovesBoth) {
  std::unique_ptr<zvsim::TcpDevice> dev;
  std::string err;
  bool started = false;
  lab_->ns[0].Run([&] {
    dev = std::make_unique<zvsim::TcpDevice>("10.78.1.9", 0);
    started = dev->Start(&err);
  });
  ASSERT_TRUE(started) << err;

  // Position 1 selects v1, the link to ns[0]; the route the call adds is expected to go through
  // v1's own address 10.78.1.1.
  labtest::SelectPosition(1);
  char ip[] = "10.78.1.9";
  ASSERT_EQ(ZVIO_TableAdd(ip, kDevMac), 0);
  EXPECT_EQ(netlab::CountObjects(labtest::Show("neigh"), {{"dst", ip}, {"dev", "v1"}, {"lladdr", kDevMacText}}), 1);
  EXPECT_EQ(netlab::CountObjects(labtest::Show("route"), {{"dst", ip}, {"gateway", "10.78.1.1"}, {"dev", "v1"}}), 1);
  uint8_t got[6] = {};
  char v1[] = "v1";
  // Reads the entry back through the library's own ARP path on v1, not only through `ip`.
  EXPECT_EQ(CIPHelp().Arp_Cmd(CIPHelp::kArpGet, ip, got, v1), 0);
  EXPECT_EQ(std::memcmp(got, kDevMac, 6), 0);
  // A completed connect shows that the entry and route carry traffic; WaitForAccepted then checks
  // that this device, and not some other host, took it.
  EXPECT_TRUE(Reaches(ip, dev->port()));
  EXPECT_TRUE(dev->WaitForAccepted(1, 2000));

  ASSERT_EQ(ZVIO_TableDel(ip), 0);
  EXPECT_EQ(NeighEntries(ip), 0);
  EXPECT_EQ(HostRoutes(ip), 0);
  // With nothing left to delete, a second delete returns 5003 instead of 0.
  EXPECT_EQ(ZVIO_TableDel(ip), 5003);
  // Destroyed on the thread it was made on, inside ns[0].
  lab_->ns[0].Run([&] { dev.reset(); });
}

TEST_F(Lab, UnusableAddressTextIsRefusedBeforeAnyChange) {
  labtest::SelectPosition(1);
  const std::string neigh = labtest::Show("neigh"), route = labtest::Show("route");
  // A three-part address, a part with a leading zero, the broadcast address and the unspecified
  // address; each must get 1003 from both calls, and the table snapshots compared afterwards show
  // that neither call changed anything.
  for (const char* text : {"10.78.1", "10.78.1.010", "255.255.255.255", "0.0.0.0"}) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s", text);
    EXPECT_EQ(ZVIO_TableAdd(buf, kDevMac), 1003) << text;
    EXPECT_EQ(ZVIO_TableDel(buf), 1003) << text;
  }
  EXPECT_EQ(labtest::Show("neigh"), neigh);
  EXPECT_EQ(labtest::Show("route"), route);
}

// A namespace of its own as the calling host, with the given links (each a
// veth end whose peer stays in the namespace without an address).
void MakeHost(netlab::DeviceNs& host, const std::vector<std::string>& links) {
  std::string err;
  ASSERT_TRUE(host.Start(&err)) << err;
  // Links are numbered from 1: link n gets 10.79.n.1/24 and a peer named "peerN", so the third
  // link (lab0 in the first test) gets 10.79.3.1.
  int n = 0;
  for (const std::string& name : links) {
    ++n;
    const std::string peer = "peer" + std::to_string(n);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"link", "add", name, "type", "veth", "peer", "name", peer},
          std::vector<std::string>{"addr", "add", "10.79." + std::to_string(n) + ".1/24", "dev", name},
          std::vector<std::string>{"link", "set", peer, "up"}, std::vector<std::string>{"link", "set", name, "up"}})
      ASSERT_TRUE(host.Ip(args)) << name;
  }
  bool running = false;
  // WaitRunning looks at the calling thread's namespace, so it has to run on host's thread.
  host.Run([&] { running = netlab::WaitRunning(links, 5000, &err); });
  ASSERT_TRUE(running) << err;
}

TEST_F(Lab, AutoSelectionPassesOverVirtualMachineLinks) {
  netlab::DeviceNs host;
  MakeHost(host, {"VirtualBox0", "VMware1", "lab0"});
  char ip[] = "10.79.3.9";
  int rc = -1;
  std::string neigh, route, selected;
  // Every call runs in host's namespace, so the library sees only its three links; the test
  // expects lab0 over the two links named after virtual machine adapters, with gateway 10.79.3.1.
  host.Run([&] {
    rc = ZVIO_TableAdd(ip, kDevMac);
    neigh = labtest::Show("neigh");
    route = labtest::Show("route");
    selected = zvio.m_pSelIF ? zvio.m_pSelIF->szName : "";
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(selected, "lab0");
  EXPECT_EQ(netlab::CountObjects(neigh, {{"dst", ip}, {"dev", "lab0"}, {"lladdr", kDevMacText}}), 1);
  EXPECT_EQ(netlab::CountObjects(route, {{"dst", ip}, {"gateway", "10.79.3.1"}, {"dev", "lab0"}}), 1);

  netlab::DeviceNs vm_only, bare;
  MakeHost(vm_only, {"VirtualBox0", "VMware1"});
  std::string err;
  ASSERT_TRUE(bare.Start(&err)) << err;
  for (netlab::DeviceNs* ns : {&vm_only, &bare}) {
    // Clears the selection first, so each add must choose an interface by itself; vm_only has only
    // the two virtual machine links and bare has only lo, so no interface is chosen and the add
    // returns 5002.
    zvio.ZVIO_SelectIF(0, nullptr, 0);
    ns->Run([&] { rc = ZVIO_TableAdd(ip, kDevMac); });
    EXPECT_EQ(rc, 5002);
    EXPECT_EQ(zvio.m_pSelIF, nullptr);
  }
}

TEST_F(Lab, WithoutCapabilitiesTheSystemRefuses) {
  labtest::SelectPosition(1);
  // Forked after SelectPosition, so the child keeps the selection; dropping capabilities there
  // leaves the test process unchanged.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Version 3 uses two data words; clearing both effective sets drops every capability. Exit
    // codes 10, 11 and 12 tell which step failed.
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &hdr, data) != 0) _exit(10);
    data[0].effective = data[1].effective = 0;
    if (syscall(SYS_capset, &hdr, data) != 0) _exit(11);
    char ip[] = "10.78.1.9";
    const int add = ZVIO_TableAdd(ip, kDevMac);
    _exit(add == 5003 ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The refused add must also leave no entry behind.
  EXPECT_EQ(NeighEntries("10.78.1.9"), 0);
}

}  // namespace
