// Independent peers against each other: mbpoll reads and writes the
// simulator's banks; the libmodbus peer serves its map over TCP and RTU.
#include <gtest/gtest.h>

#include "modules/k8k_blocks.h"
#include "peers/peers.h"
#include "sim/m3k_map.h"
#include "sim/sim.h"
#include "simtests/raw_client.h"

using simtest::Bytes;
using simtest::RawClient;
using simtest::Req;

namespace {

// Runs mbpoll to its end; returns its output and exit code.
std::string Mbpoll(const std::vector<std::string>& args, int* code) {
  // argv starts with the program name, and the caller's arguments follow.
  std::vector<std::string> argv = {"mbpoll"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  std::mutex mu;
  zvpeers::ChildProcess p;
  std::string err;
  // The callback appends each output line under mu. Wait then blocks until mbpoll exits and
  // returns its exit code, and out is read under mu too.
  EXPECT_TRUE(p.Start(argv, false, [&](const std::string& l) { std::lock_guard<std::mutex> g(mu); out += l + "\n"; }, &err)) << err;
  *code = p.Wait();
  std::lock_guard<std::mutex> g(mu);
  return out;
}

TEST(SimulatorVsMbpoll, ReadsTheBanksAndWritesLandInThem) {
  zvsim::TcpDevice dev("127.0.0.81", 0);
  dev.banks(1).set_input(0x1002, 0x3385);
  ASSERT_TRUE(dev.Start());
  const std::string port = std::to_string(dev.port());
  int code = -1;

  // mbpoll counts registers from 1 by default, so 4099 is address 4098 = 0x1002. -t 3:hex reads an
  // input register, and -1 polls once.
  std::string out = Mbpoll({"-m", "tcp", "-a", "1", "-p", port, "-t", "3:hex", "-r", "4099", "-c", "1", "-1", "127.0.0.81"}, &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("[4099]: \t0x3385"), std::string::npos) << out;
  // Zero-based addressing reads the same register.
  out = Mbpoll({"-m", "tcp", "-0", "-1", "-t", "3:hex", "-r", "4098", "-p", port, "127.0.0.81"}, &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("0x3385"), std::string::npos) << out;

  // -t 4 writes holding registers starting at one-based 11, so the values land in holdings 10 and
  // 11.
  out = Mbpoll({"-m", "tcp", "-a", "1", "-p", port, "-t", "4", "-r", "11", "-1", "127.0.0.81", "1234", "5678"}, &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(dev.banks(1).holdings(10, 2), (std::vector<uint16_t>{1234, 5678}));
  // -t 0 writes one-based coil 5, which is coil 4.
  out = Mbpoll({"-m", "tcp", "-a", "1", "-p", port, "-t", "0", "-r", "5", "-1", "127.0.0.81", "1"}, &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(dev.banks(1).coil(4));

  auto log = dev.log();
  // Each mbpoll run sends one request, so there are four frames.
  ASSERT_EQ(log.size(), 4u);
  // Skips the six header bytes (transaction, protocol, length); the rest is unit 1, fc 4, address
  // 0x1002, one word.
  EXPECT_EQ(zvsim::Hex(Bytes(log[0].bytes.begin() + 6, log[0].bytes.end())), "01 04 10 02 00 01");
}

// The K8K block presets of the channel tests, read by mbpoll: a float low
// half first, a counter high word first, a scaling parameter × 1000 low
// word first.
TEST(SimulatorVsMbpoll, K8KBlockWordOrders) {
  zvsim::TcpDevice dev("127.0.11.6", 0);
  ASSERT_TRUE(dev.Start());
  using k8ktest::Block;
  using k8ktest::Order;
  using k8ktest::Table;
  k8ktest::Preset(dev.banks(1), Block{Table::kInput, 0x0210, Order::kFloat}, 0, 12.5);      // K8349J AI value
  k8ktest::Preset(dev.banks(1), Block{Table::kInput, 0x0010, Order::kHighFirst}, 0, 0x12345678);  // K8083 counter
  k8ktest::Preset(dev.banks(1), Block{Table::kHolding, 0x1290, Order::kParam}, 0, 2.5);     // K8349J slope
  const std::string port = std::to_string(dev.port());
  struct Case {
    std::vector<std::string> args;
    const char* want;
  };
  // Without -B mbpoll takes the low word first, which matches kFloat and kParam; the counter needs
  // -B. 0x12345678 = 305419896, and 2.5 × 1000 = 2500.
  const Case cases[] = {
      {{"-t", "3:float", "-r", "528"}, "[528]: \t12.5"},
      {{"-B", "-t", "3:int", "-r", "16"}, "[16]: \t305419896"},
      {{"-t", "4:int", "-r", "4752"}, "[4752]: \t2500"},
  };
  for (const Case& c : cases) {
    // With -0, registers 528, 16 and 4752 are the addresses 0x0210, 0x0010 and 0x1290.
    std::vector<std::string> args = {"-m", "tcp", "-0", "-1", "-c", "1", "-p", port};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("127.0.11.6");
    int code = -1;
    const std::string out = Mbpoll(args, &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find(c.want), std::string::npos) << out;
  }
}

// The 3K model map's typed presets as an independent client reads them: a
// K3385 counter value high word first, the DO safe coils preset by mask.
TEST(SimulatorVsMbpoll, Reads3kMapPresets) {
  zvsim::TcpDevice dev("127.0.0.85", 0);
  zvsim::M3kConfig cfg;
  cfg.id = 0x3385;
  cfg.strict = true;
  dev.Configure3k(cfg);
  // Configure3k writes the model's defaults into the bank, so the presets come after it and before
  // Start.
  zvsim::M3kMap map(dev.banks(1), 0x3385);
  map.Set("counter value", 0, 0x12345678);
  map.SetMask("DO safe", 0, 8, 0xA5);
  ASSERT_TRUE(dev.Start());
  const std::string port = std::to_string(dev.port());
  int code = -1;
  // counter value channel 0 is high word first at input 0, hence -B; 0x12345678 prints as
  // 305419896.
  std::string out = Mbpoll({"-m", "tcp", "-0", "-1", "-B", "-t", "3:int", "-r", "0", "-c", "1", "-p", port, "127.0.0.85"}, &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("[0]: \t305419896"), std::string::npos) << out;
  out = Mbpoll({"-m", "tcp", "-0", "-1", "-t", "0", "-r", "16", "-c", "8", "-p", port, "127.0.0.85"}, &code);
  EXPECT_EQ(code, 0) << out;
  // 0xA5 is 10100101 with bit 0 going to coil 16, so coils 16 to 23 read 1,0,1,0,0,1,0,1.
  const char* want[] = {"[16]: \t1", "[17]: \t0", "[18]: \t1", "[19]: \t0",
                        "[20]: \t0", "[21]: \t1", "[22]: \t0", "[23]: \t1"};
  for (const char* w : want) EXPECT_NE(out.find(w), std::string::npos) << w << "\n" << out;
}

// The 3K map's analog and temperature presets as mbpoll reads them (low
// word first unless -B): a K3373 float, a K3375 scaling parameter, a K3343
// thermocouple count in one's complement.
TEST(SimulatorVsMbpoll, Reads3kAnalogPresets) {
  // One started device serves all three cases, and each case reconfigures it while it runs.
  zvsim::TcpDevice dev("127.0.0.177", 0);
  ASSERT_TRUE(dev.Start());
  const std::string port = std::to_string(dev.port());
  struct Case {
    uint16_t id;
    std::vector<std::string> args;
    const char* want;
  };
  const Case cases[] = {
      {0x3373, {"-t", "4:float", "-r", "304"}, "[304]: \t10"},
      {0x3375, {"-t", "4:int", "-r", "160"}, "[160]: \t10000"},
      {0x3343, {"-B", "-t", "3:int", "-r", "0"}, "[0]: \t-101"},
  };
  for (const Case& c : cases) {
    zvsim::M3kConfig cfg;
    cfg.id = c.id;
    cfg.strict = true;
    dev.Configure3k(cfg);
    zvsim::M3kMap map(dev.banks(1), c.id);
    if (c.id == 0x3373) map.SetFloat("AI float", 0, 10.0f);
    // SetScaling stores 10.0 × 1000 = 10000, low word first, so no -B is needed.
    if (c.id == 0x3375) map.SetScaling("scaling X1", 0, 10.0);
    // -100 stored in one's complement is ~100, which read as two's complement is -101; mbpoll
    // prints that.
    if (c.id == 0x3343) map.SetTc("TC value", 0, -100);
    std::vector<std::string> args = {"-m", "tcp", "-0", "-1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-c", "1", "-p", port, "127.0.0.177"});
    int code = -1;
    const std::string out = Mbpoll(args, &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find(c.want), std::string::npos) << c.want << "\n" << out;
  }
}

TEST(LibmodbusPeerServer, ServesItsMapAndCountsRequests) {
  zvpeers::Mbpeer::Options opt;
  opt.addr = "127.0.0.82";
  // --set makes holding 0x1010 read 0xBEEF.
  opt.extra = {"--set", "holding", "0x1010", "0xBEEF"};
  zvpeers::Mbpeer peer(opt);
  std::string err;
  ASSERT_TRUE(peer.Start(&err)) << err;
  ASSERT_NE(peer.port(), 0);

  for (int round = 0; round < 2; ++round) {  // connections are served in turn
    RawClient c;
    ASSERT_TRUE(c.Connect("127.0.0.82", peer.port()));
    // The reply echoes the transaction id, and input 0x1002 reads 0x3385 without any --set.
    EXPECT_EQ(c.Exchange(Req(0x34, 0x12, 1, 4, {0x10, 2, 0, 1})), (Bytes{0x34, 0x12, 0, 0, 0, 5, 1, 4, 2, 0x33, 0x85}));
    // Over TCP, unit 9 is answered and echoed back in the reply.
    EXPECT_EQ(c.Exchange(Req(1, 0, 9, 3, {0x10, 0x10, 0, 1})), (Bytes{1, 0, 0, 0, 0, 5, 9, 3, 2, 0xBE, 0xEF}));
    // Holdings 0x6001 and 0x8000 are outside the peer's map and get exception 2.
    EXPECT_EQ(c.Exchange(Req(2, 0, 1, 3, {0x60, 1, 0, 1})), (Bytes{2, 0, 0, 0, 0, 3, 1, 0x83, 2}));
    EXPECT_EQ(c.Exchange(Req(3, 0, 1, 3, {0x80, 0, 0, 1})), (Bytes{3, 0, 0, 0, 0, 3, 1, 0x83, 2}));
    // fc 8 gets exception 1.
    EXPECT_EQ(c.Exchange(Req(4, 0, 1, 8, {0, 1, 0xFF, 0})), (Bytes{4, 0, 0, 0, 0, 3, 1, 0x88, 1}));
  }
  // Two rounds of five requests make ten; this waits up to 2000 for all of them.
  ASSERT_TRUE(peer.WaitForRequests(10, 2000));
  auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), 10u);
  // The peer records each request as the bytes it received, in order of arrival.
  EXPECT_EQ(reqs[0], Req(0x34, 0x12, 1, 4, {0x10, 2, 0, 1}));
  peer.Stop();
}

TEST(LibmodbusPeerServer, RtuModeAnswersOnlyItsUnit) {
  // mbpoll opens end path(0) of the pty and the peer serves end path(1).
  zvpeers::PtyPair pty;
  std::string err;
  ASSERT_TRUE(pty.Start(&err)) << err;
  EXPECT_EQ(pty.name(0).rfind("pts/", 0), 0u);
  zvpeers::Mbpeer::Options opt;
  opt.rtu_path = pty.path(1);
  opt.unit = 3;
  zvpeers::Mbpeer peer(opt);
  ASSERT_TRUE(peer.Start(&err)) << err;

  int code = -1;
  const std::string dev = pty.path(0);
  // -a 4 asks for a unit the peer does not serve. -o 0.5 bounds the wait, and getting no answer
  // gives a non-zero exit code.
  std::string out = Mbpoll({"-m", "rtu", "-a", "4", "-b", "9600", "-P", "none", "-t", "3:hex", "-r", "4099", "-c", "1",
                            "-1", "-o", "0.5", dev}, &code);
  EXPECT_NE(code, 0) << out;  // another unit: no answer
  // Unit 3 gets the same 0x3385 at one-based 4099 that the TCP peer gave at 0x1002.
  out = Mbpoll({"-m", "rtu", "-a", "3", "-b", "9600", "-P", "none", "-t", "3:hex", "-r", "4099", "-c", "1", "-1", "-o",
                "0.5", dev}, &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("0x3385"), std::string::npos) << out;
}

}  // namespace
