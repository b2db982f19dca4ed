// Device kinds of the simulator: K8K login and registers, 3K ids and
// firmware, the adapters' Init registers, the V0K probe; and zvsim itself.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "peers/peers.h"
#include "sim/site.h"
#include "simtests/raw_client.h"
#include "zvio_settings.h"

using simtest::Bytes;
using simtest::RawClient;
using simtest::Req;

namespace {

// The login's register bytes, scrambled with tick byte t as the module
// expects: characters in order, each lowered by the shift (bit 7 of t clear)
// or raised (set), the shift being t mod 8 (0 read as 8); then the salt word.
Bytes Scramble(const std::string& text, size_t chars, uint8_t t) {
  // The shift s is t mod 8, with 0 taken as 8: tick 0x35 (53) gives s = 5, and tick 0xA8 (168)
  // gives s = 8.
  int s = (t % 8) ? t % 8 : 8;
  // Text longer than chars is cut off. Shorter text leaves zero bytes, which are shifted too, so
  // with tick 0x35 each padding byte becomes 0x00 - 5 = 0xFB.
  Bytes out(chars, 0);
  for (size_t i = 0; i < chars && i < text.size(); ++i) out[i] = static_cast<uint8_t>(text[i]);
  // Bit 7 of t picks the direction. 0x35 lowers 'a' (0x61) to 0x5C; 0xA8 raises every byte by 8.
  // The uint8_t cast wraps below 0 and above 0xFF.
  for (auto& c : out) c = static_cast<uint8_t>((t & 0x80) ? c + s : c - s);
  // The salt byte keeps t's high nibble and puts the shift in the low nibble: 0x35 gives 0x30|5 =
  // 0x35, and 0xA8 gives 0xA0|8 = 0xA8. The trailing zero completes the salt word, so the result
  // always has chars + 2 bytes.
  out.push_back(static_cast<uint8_t>((t & 0xF0) | s));
  out.push_back(0);
  return out;
}

// Builds an fc 116 request laid out like a multiple-register write: address, word count, byte
// count, then the bytes. The 16-character form gives 18 bytes, which is 9 words; the 8-character
// form gives 10 bytes, which is 5 words.
Bytes LoginReq(uint16_t addr, const Bytes& regs) {
  const uint8_t words = static_cast<uint8_t>(regs.size() / 2);
  Bytes data = {static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr & 0xFF), 0, words,
                static_cast<uint8_t>(regs.size())};
  data.insert(data.end(), regs.begin(), regs.end());
  return Req(0, 0, 1, 116, data);
}

// An exception reply as the client receives it: length 3, unit 1, the function code with bit 7
// set, then the exception code.
Bytes Exc(uint8_t fc, uint8_t code) { return {0, 0, 0, 0, 0, 3, 1, static_cast<uint8_t>(fc | 0x80), code}; }
// A one-register read reply: length 5, unit 1, byte count 2, then the value high byte first.
Bytes Word(uint8_t fc, uint16_t v) { return {0, 0, 0, 0, 0, 5, 1, fc, 2, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
// Reads one word at 0x1002 with fc 4; the tests expect the module id there.
const Bytes kReadId = Req(0, 0, 1, 4, {0x10, 0x02, 0, 1});
const Bytes kRead6002 = Req(0, 0, 1, 4, {0x60, 0x02, 0, 1});
// The same id read through fc 104 at 0x8002.
const Bytes kReadId104 = Req(0, 0, 1, 104, {0x80, 0x02, 0, 1});

class Kinds : public ::testing::Test {
 protected:
  void Start() {
    std::string err;
    ASSERT_TRUE(dev.Start(&err)) << err;
  }
  void Connect(RawClient& c) { ASSERT_TRUE(c.Connect("127.0.0.91", dev.port())); }
  // Runs in the order configure, Start, Connect. The 3K test below shows that a running device can
  // also be reconfigured between connections.
  void StartK8k(const zvsim::K8kConfig& cfg, RawClient& c) {
    dev.ConfigureK8k(cfg);
    Start();
    Connect(c);
  }
  zvsim::TcpDevice dev{"127.0.0.91", 0};
};

TEST_F(Kinds, K8kLoginPerConnection) {
  zvsim::K8kConfig cfg;
  cfg.id = 0x0222;
  cfg.login = true;
  cfg.password = "abc";
  RawClient c;
  StartK8k(cfg, c);
  // Before a login the probes and fc 104 raise exception 2.
  EXPECT_EQ(c.Exchange(kRead6002), Exc(4, 2));
  EXPECT_EQ(c.Exchange(kReadId), Exc(4, 2));
  EXPECT_EQ(c.Exchange(kReadId104), Exc(104, 2));
  // "abc" with tick 0x35, bytes as pinned.
  Bytes regs = {0x5C, 0x5D, 0x5E};
  // The other 13 of the 16 characters are zero padding, lowered by 5 to 0xFB. The salt byte 0x35
  // and a zero follow, 18 bytes in all.
  regs.resize(16, 0xFB);
  regs.push_back(0x35);
  regs.push_back(0);
  EXPECT_EQ(regs, Scramble("abc", 16, 0x35));
  // The login reply echoes the register address and the word count, which is 9 for the 18-byte
  // long form.
  EXPECT_EQ(c.Exchange(LoginReq(0x8150, regs)), (Bytes{0, 0, 0, 0, 0, 6, 1, 116, 0x81, 0x50, 0, 9}));
  // Once logged in, both the fc 104 and the fc 4 id reads answer with cfg.id on this connection.
  EXPECT_EQ(c.Exchange(kReadId104), Word(104, 0x0222));
  EXPECT_EQ(c.Exchange(kReadId), Word(4, 0x0222));

  // A new connection starts without a login; a wrong password is exception 1,
  // the short form with tick 0xA8 works.
  RawClient c2;
  Connect(c2);
  // The login state belongs to the connection: c2 is refused even though c is still logged in.
  EXPECT_EQ(c2.Exchange(kReadId104), Exc(104, 2));
  EXPECT_EQ(c2.Exchange(LoginReq(0x8150, Scramble("abd", 16, 0xA8))), Exc(116, 1));
  // The 0x8133 short form carries 8 characters, 10 bytes, so the reply echoes 5 words.
  EXPECT_EQ(c2.Exchange(LoginReq(0x8133, Scramble("abc", 8, 0xA8))), (Bytes{0, 0, 0, 0, 0, 6, 1, 116, 0x81, 0x33, 0, 5}));
  EXPECT_EQ(c2.Exchange(kReadId104), Word(104, 0x0222));

  // Three events are recorded: the two long-form logins and the short one. The refused reads
  // before a login add none.
  auto ev = dev.events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].kind, zvsim::Event::kLogin);
  EXPECT_EQ(ev[0].text, "abc");
  EXPECT_TRUE(ev[0].ok);
  // The first connection is conn 1, which is c.
  EXPECT_EQ(ev[0].conn, 1);
  EXPECT_EQ(ev[1].text, "abd");
  EXPECT_FALSE(ev[1].ok);
  EXPECT_EQ(ev[2].address, 0x8133);
  EXPECT_EQ(ev[2].fc, 116);
}

TEST_F(Kinds, K8kPlaceholderLongFormUnsupportedAndSilentProbes) {
  zvsim::K8kConfig cfg;
  cfg.login = true;
  cfg.probes_silent = true;
  cfg.long_form_supported = false;
  RawClient c;
  StartK8k(cfg, c);
  // Send and RecvOnce replace Exchange because no reply is expected; the empty result after the
  // 150 wait is the check.
  ASSERT_TRUE(c.Send(kReadId));
  EXPECT_TRUE(c.RecvOnce(150).empty());
  // With the long form off, even the placeholder text is refused with exception 2. The short-form
  // failure below uses exception 1 instead.
  EXPECT_EQ(c.Exchange(LoginReq(0x8150, Scramble(ZVIO_K8K_PLACEHOLDER, 16, 0x35))), Exc(116, 2));
  // An empty text in the short form counts as a wrong password and gets exception 1.
  EXPECT_EQ(c.Exchange(LoginReq(0x8133, Scramble("", 8, 0x35))), Exc(116, 1));
  // Only the function code byte is checked: a plain 116 there, not 116|0x80, means the placeholder
  // was accepted.
  EXPECT_EQ(c.Exchange(LoginReq(0x8133, Scramble(ZVIO_K8K_PLACEHOLDER, 8, 0x35))).at(7), 116);
  // Compared without printing: the placeholder is never shown.
  EXPECT_TRUE(dev.events().back().text == ZVIO_K8K_PLACEHOLDER) << "the logged text is not the placeholder";
}

// Without cfg.login the module answers from the first request, and the fields cfg leaves alone
// show up below with their defaults.
TEST_F(Kinds, K8kOpenModuleRegisters) {
  zvsim::K8kConfig cfg;
  cfg.id = 0x0220;
  cfg.revision[0] = 0x0203;
  cfg.date[1] = 0x0015;
  cfg.safe_status = 2;
  RawClient c;
  StartK8k(cfg, c);
  // With no login configured, 0x6002 reads 0 instead of raising an exception.
  EXPECT_EQ(c.Exchange(kRead6002), Word(4, 0));
  EXPECT_EQ(c.Exchange(kReadId), Word(4, 0x0220));
  EXPECT_EQ(c.Exchange(kReadId104), Word(104, 0x0220));
  // Four words from 0x802B: revision[0] = 0x0203 as set, then 0x0304 and 0x1231, which cfg does
  // not set, then date[1] = 0x0015 as set.
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 104, {0x80, 0x2B, 0, 4})),
            (Bytes{0, 0, 0, 0, 0, 11, 1, 104, 8, 0x02, 0x03, 0x03, 0x04, 0x12, 0x31, 0x00, 0x15}));
  // fc 103 at 0x813A returns safe_status, 2 here.
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 103, {0x81, 0x3A, 0, 1})), Word(103, 2));
  // The IP written as holding registers reads back as input registers.
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 116, {0x80, 0, 0, 2, 4, 10, 0, 0, 20})).at(7), 116);
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 104, {0x80, 0, 0, 2})), (Bytes{0, 0, 0, 0, 0, 7, 1, 104, 4, 10, 0, 0, 20}));
  // fc 6 writes 30 to 0x8001. The bank then shows input 0x8001 = 30 next to 0x0A00 left at 0x8000
  // by the fc 116 write.
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 6, {0x80, 1, 0, 30})).at(7), 6);
  EXPECT_EQ(dev.banks(1).inputs(0x8000, 2), (std::vector<uint16_t>{0x0A00, 30}));
  // Restart and reset with fc 108 are recorded.
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 108, {0, 1, 0xFF, 0})).at(7), 108);
  EXPECT_EQ(dev.events().at(0).kind, zvsim::Event::kRestart);
  EXPECT_EQ(dev.events().at(0).fc, 108);
}

// rev_base and date_base are the input addresses of the firmware words for each id. In the
// 4141/4143 cases the blocks are apart; in the 4102/4103 cases they overlap.
TEST_F(Kinds, M3kIdsFirmwareAndNo6002) {
  struct Case {
    uint16_t id, rev_base, date_base;
  } cases[] = {{0x3385, 4141, 4143}, {0x150, 4141, 4143}, {0x3388, 4141, 4143}, {0x3387, 4141, 4143},
               {0x3373, 4102, 4103}, {0x155, 4102, 4103}, {0x3343, 4102, 4103}, {0x3885, 4141, 4143},
               {0x0157, 4141, 4143}};
  // The device is started once and reconfigured for every id; each case opens a new connection
  // after Configure3k.
  Start();
  for (const auto& k : cases) {
    zvsim::M3kConfig cfg;
    cfg.id = k.id;
    cfg.revision[0] = 0x0303;
    cfg.revision[1] = 0x0001;
    cfg.date[0] = 0x0C0D;
    cfg.date[1] = 0x001F;
    // Clearing bank 1 first keeps the previous id's firmware words from showing through at the
    // other base.
    dev.banks(1).Clear();
    dev.Configure3k(cfg);  // between connects
    RawClient c;
    Connect(c);
    EXPECT_EQ(c.Exchange(kRead6002), Exc(4, 2)) << std::hex << k.id;
    EXPECT_EQ(c.Exchange(kReadId), Word(4, k.id));
    auto in = dev.banks(1).inputs(k.rev_base, 4);
    // Trace for 4102: 4102 holds revision[0] 0x0303; 4103 held revision[1] but now holds date
    // 0x0C0D; 4104 holds 0x001F; 4105 keeps the 0 left by Clear.
    if (k.date_base == k.rev_base + 1)  // overlapping blocks: the date wins
      EXPECT_EQ(in, (std::vector<uint16_t>{0x0303, 0x0C0D, 0x001F, 0}));
    else
      EXPECT_EQ(in, (std::vector<uint16_t>{0x0303, 0x0001, 0x0C0D, 0x001F}));
  }
  RawClient c;
  Connect(c);
  // fc 8 with sub-function 1 and data 0x55AA comes back unchanged and is recorded as a reset
  // event. The nine Configure3k calls and the reads add no events, so it is the only one.
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 8, {0, 1, 0x55, 0xAA})), (Bytes{0, 0, 0, 0, 0, 6, 1, 8, 0, 1, 0x55, 0xAA}));
  auto ev = dev.events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, zvsim::Event::kReset);
  EXPECT_EQ(ev[0].data, 0x55AA);
}

TEST_F(Kinds, Adapter7kInitRegisters) {
  zvsim::Adapter7kConfig cfg;
  cfg.count = 3;
  cfg.slot_ids = {0x11, 0x22, 0x33};
  cfg.slot0_id = 0x0707;
  dev.Configure7k(cfg);
  Start();
  RawClient c;
  Connect(c);
  EXPECT_EQ(c.Exchange(kRead6002), Exc(4, 2));
  // The id register reads 0x0200 although cfg sets no id.
  EXPECT_EQ(c.Exchange(kReadId), Word(4, 0x0200));
  // Holding 0x1003 gives 0x0123 and 0x1010-0x1011 give 12 31 20 15; neither comes from cfg.
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 3, {0x10, 0x03, 0, 1})), Word(3, 0x0123));
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 3, {0x10, 0x10, 0, 2})), (Bytes{0, 0, 0, 0, 0, 7, 1, 3, 4, 0x12, 0x31, 0x20, 0x15}));
  // Holding 0x1110 holds cfg.count. In the 4-word read from 0x110E below, slot0_id is at 0x110E
  // and slot_ids[0] at 0x110F. The count takes 0x1110 in place of slot_ids[1], so 0x22 never
  // appears, and slot_ids[2] is at 0x1111.
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 3, {0x11, 0x10, 0, 1})), Word(3, 3));
  // Slot 2's id is the count register.
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 3, {0x11, 0x0E, 0, 4})),
            (Bytes{0, 0, 0, 0, 0, 11, 1, 3, 8, 0x07, 0x07, 0, 0x11, 0, 3, 0, 0x33}));
  // A zero-word read gets an empty reply with byte count 0, not an exception.
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 3, {0x11, 0x0E, 0, 0})), (Bytes{0, 0, 0, 0, 0, 3, 1, 3, 0}));
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 3, {0x10, 0x00, 0, 1})), Word(3, 0));  // the probe

  // The device is reconfigured while the connection stays open. 41 words from 0x110E fill 82 data
  // bytes.
  cfg.count = 40;
  dev.Configure7k(cfg);
  Bytes r = c.Exchange(Req(0, 0, 1, 3, {0x11, 0x0E, 0, 41}));
  ASSERT_EQ(r.size(), 9u + 82u);
  // Reply byte 14 is the 9 header bytes, then word 2's high byte, then its low byte: the new
  // count, 40.
  EXPECT_EQ(r[8 + 1 + 2 * 2 + 1], 40);
}

TEST_F(Kinds, Adapter73kInitRegisters) {
  zvsim::Adapter73kConfig cfg;
  cfg.slot_ids = {0x8455, 0x9755};
  cfg.io_mode = 1;
  dev.Configure73k(cfg);
  Start();
  RawClient c;
  Connect(c);
  struct Case {
    uint16_t addr, qty;
    std::vector<uint16_t> values;
  } reads[] = {{0x6002, 1, {0x7355}}, {0x602D, 2, {0x0102, 0x0304}}, {0x602F, 2, {0x0C0F, 0x001F}},
               {0x6064, 1, {2}},      {0x6065, 1, {0}},                {0x6068, 1, {0}},
               {0x606C, 2, {0x8455, 0x9755}}, {0x6146, 1, {1}}};
  // Each reply must be 9 bytes plus 2 per word, with every word high byte first. 0x6064 gives 2
  // for the two slot_ids, 0x606C onward gives the ids, and 0x6146 gives io_mode.
  for (const auto& r : reads) {
    Bytes got = c.Exchange(Req(0, 0, 1, 4, {static_cast<uint8_t>(r.addr >> 8), static_cast<uint8_t>(r.addr), 0,
                                            static_cast<uint8_t>(r.qty)}));
    ASSERT_EQ(got.size(), 9 + 2 * r.values.size()) << std::hex << r.addr;
    for (size_t i = 0; i < r.values.size(); ++i) EXPECT_EQ((got[9 + 2 * i] << 8) | got[10 + 2 * i], r.values[i]);
  }
  // A zero-word read at 0x606C is also an empty reply, not an exception.
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 4, {0x60, 0x6C, 0, 0})), (Bytes{0, 0, 0, 0, 0, 3, 1, 4, 0}));
  EXPECT_EQ(c.Exchange(Req(0, 0, 1, 3, {0x60, 0x01, 0, 1})), Word(3, 0));  // the probe
}

TEST(KindsRelay, V0kUnitDirectAndBehindARelayHost) {
  // unit has no address and is never started; it answers only through host's relay table, under
  // its MAC.
  zvsim::TcpDevice direct("127.0.0.92", 0), host("127.0.0.93", 0), unit;
  direct.ConfigureV0k(0x0975);
  unit.ConfigureV0k(0x0983);
  zvsim::Mac mac;
  ASSERT_TRUE(zvsim::ParseMac("02-11-22-33-44-55", &mac));
  host.AddRelayTarget(mac, &unit);
  ASSERT_TRUE(direct.Start());
  ASSERT_TRUE(host.Start());
  RawClient a, b;
  ASSERT_TRUE(a.Connect("127.0.0.92", direct.port()));
  ASSERT_TRUE(b.Connect("127.0.0.93", host.port()));
  EXPECT_EQ(a.Exchange(kReadId), Word(4, 0x0975));
  // A relay frame is the 6 MAC bytes in front of an ordinary request. The reply carries no MAC
  // prefix.
  Bytes f = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  f.insert(f.end(), kReadId.begin(), kReadId.end());
  EXPECT_EQ(b.Exchange(f), Word(4, 0x0983));
  // The host's frame log keeps the MAC bytes in front of the request.
  EXPECT_EQ(zvsim::Hex(host.log().at(0).bytes), "02 11 22 33 44 55 00 00 00 00 00 06 01 04 10 02 00 01");
}

TEST(KindsSite, KindLines) {
  std::istringstream in(R"(
device 127.0.0.94 0
  kind k8k id=0x221 login=on probes=silent long-form=off password=secret ip=0xC0A8,0x0101 safe-status=1
device 127.0.0.94 0 second
  kind 3k id=0x154 revision=0x0302,0x0105 date=0x1231,0x2013
device 127.0.0.94 0 third
  kind 7k slots=0x11,0x22,0x33 revision=0x0123
device 127.0.0.94 0 fourth
  kind 73k slots=0x8455 io-mode=1
target unit
  kind v0k id=0x0983 slots=0,12,4 last=12 date=0x030C,0x0007 slot-status=5,6
)");
  zvsim::Site site;
  std::string err;
  ASSERT_TRUE(site.Load(in, &err)) << err;
  // ip=0xC0A8,0x0101 fills inputs 0x8000-0x8001, so 0x8001 holds the second word.
  EXPECT_EQ(site.Find("127.0.0.94")->banks(1).input(0x8001), 0x0101);
  // Id 0x154 uses the firmware block at 4102, where revision's first word lands.
  EXPECT_EQ(site.Find("second")->banks(1).input(4102), 0x0302);
  // Three slots make the count register at holding 0x1110 read 3.
  EXPECT_EQ(site.Find("third")->banks(1).holding(0x1110), 3);
  // One slot makes the 73k slot count at input 0x6064 read 1.
  EXPECT_EQ(site.Find("fourth")->banks(1).input(0x6064), 1);
  zvsim::Banks& unit = site.Find("unit")->banks(1);
  EXPECT_EQ(unit.input(0x1002), 0x0983);
  // 0x300D holds 3, the number of entries in slots=0,12,4.
  EXPECT_EQ(unit.input(0x300D), 3);
  EXPECT_EQ(unit.input(0x303E), 12);
  EXPECT_EQ(unit.inputs(0x302A, 3), (std::vector<uint16_t>{0, 12, 4}));
  EXPECT_EQ(unit.inputs(0x1006, 3), (std::vector<uint16_t>{0x0104, 0x030C, 0x0007}));
  // The second slot-status value, 6, is read back at 0x3017.
  EXPECT_EQ(unit.input(0x3017), 6);
  // Each bad line is loaded under its own device line and must make Load fail. The cases are an
  // unknown value, an unknown key, an id above 16 bits, an unknown kind, a key that 73k does not
  // take, an empty list item, a negative value, and a key that v0k rejects.
  for (const char* bad : {"kind k8k probes=loud", "kind k8k colour=red", "kind 3k id=0x10000", "kind 9k",
                          "kind 73k date=1", "kind 7k slots=1,,2", "kind v0k last=-1", "kind v0k mac=1"}) {
    std::istringstream b(std::string("device 127.0.0.94 0\n") + bad + "\n");
    zvsim::Site s;
    EXPECT_FALSE(s.Load(b, &err)) << bad;
  }
}

// zvsim prints one ready line per device, serves, and its frame log hides
// login data.
TEST(Zvsim, ServesADescriptionAndLogsFrames) {
  // mkdtemp replaces the XXXXXX in place, so dir holds the real path afterwards.
  char dir[] = "/tmp/zvsim-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string conf = std::string(dir) + "/site.conf", log = std::string(dir) + "/frames.log";
  {
    std::ofstream f(conf);
    // Device a is a K8K with a login. The second device has no name and one input preset, and the
    // log names it by its address.
    f << "device 127.0.0.95 0 a\n  kind k8k login=on password=Qx7\ndevice 127.0.0.96 0\n  input 0x1002 0x3383\n";
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> ready;
  zvpeers::ChildProcess sim;
  std::string err;
  // The callback takes mu before touching ready, and the test reads ready under mu through cv.
  ASSERT_TRUE(sim.Start({ZVIO_ZVSIM_PATH, "--log", log, conf}, false,
                        [&](const std::string& l) {
                          std::lock_guard<std::mutex> g(mu);
                          // Only "ready addr:port" lines are kept. The final bare "ready" has no
                          // space and is dropped, so two entries mean both devices are bound.
                          if (l.rfind("ready ", 0) == 0) ready.push_back(l.substr(6));
                          cv.notify_all();
                        },
                        &err))
      << err;
  {
    std::unique_lock<std::mutex> l(mu);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return ready.size() == 2; }));
  }
  ASSERT_EQ(ready[0].rfind("127.0.0.95:", 0), 0u);
  ASSERT_EQ(ready[1].rfind("127.0.0.96:", 0), 0u);
  RawClient a, b;
  ASSERT_TRUE(a.Connect("127.0.0.95", static_cast<uint16_t>(std::stoi(ready[0].substr(11)))));
  ASSERT_TRUE(b.Connect("127.0.0.96", static_cast<uint16_t>(std::stoi(ready[1].substr(11)))));
  // Logs in with the right password so the log receives a real long-form login frame.
  EXPECT_EQ(a.Exchange(LoginReq(0x8150, Scramble("Qx7", 16, 0x35))).at(7), 116);
  EXPECT_EQ(b.Exchange(kReadId), Word(4, 0x3383));
  // The child is stopped before the log file is read.
  sim.Stop();

  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  // The login frame is cut to its 10 header bytes. Length 0x19 = 25 covers unit, fc 0x74 (116),
  // address 0x8150, count, byte count and 18 data bytes.
  EXPECT_NE(s.find("a conn=1 00 00 00 00 00 19 01 74 81 50 [login data hidden]"), std::string::npos) << s;
  // With tick 0x35 every padding byte scrambles to 0xFB, so finding no FB shows the hidden bytes
  // never reached the file.
  EXPECT_EQ(s.find("FB"), std::string::npos) << s;  // no scrambled bytes
  // The second device's frames appear under its address, and its first connection is also conn=1.
  EXPECT_NE(s.find("127.0.0.96 conn=1 00 00 00 00 00 06 01 04 10 02 00 01"), std::string::npos) << s;
  std::remove(log.c_str());
  std::remove(conf.c_str());
  ::rmdir(dir);
}

}  // namespace
