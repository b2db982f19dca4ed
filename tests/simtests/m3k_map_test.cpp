// The simulator's 3K model map: typed blocks, presets in each block's word
// order, defaults, strict serving, firmware words, padding bits, file lines.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/m3k_map.h"
#include "sim/site.h"
#include "simtests/raw_client.h"

using simtest::Bytes;
using simtest::RawClient;
using simtest::Req;
using zvsim::Space;

namespace {

// An exception reply: length 3, unit 1, the function code with bit 7 set, then the exception code.
Bytes Exc(uint8_t fc, uint8_t code) { return {0, 0, 0, 0, 0, 3, 1, static_cast<uint8_t>(fc | 0x80), code}; }

// A read request with address and quantity high byte first; fc picks the table.
Bytes Read(uint8_t fc, uint16_t addr, uint16_t qty) {
  return Req(0, 0, 1, fc, {static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr), static_cast<uint8_t>(qty >> 8),
                           static_cast<uint8_t>(qty)});
}

// The data bytes of a read reply (after the byte count).
Bytes Data(const Bytes& reply) { return reply.size() > 9 ? Bytes(reply.begin() + 9, reply.end()) : Bytes(); }

// Each case builds its own Banks and map, so every block is checked against that id's table alone.
TEST(M3kMap, BlocksAreTypedFromTheTable) {
  struct Case {
    uint16_t id;
    const char* name;
    Space space;
    uint16_t base;
    int width, channels;
    bool low_first;
  };
  const Case cases[] = {
      {0x3385, "counter value", Space::kInput, 0, 2, 12, false},
      {0x3385, "pulse width-1", Space::kHolding, 24, 1, 8, false},
      {0x154, "pulse width-1", Space::kHolding, 48, 2, 12, false},  // legacy id, 32-bit widths
      {0x3387, "relay reset-time", Space::kInput, 24, 6, 6, false},
      {0x3387, "relay current", Space::kHolding, 120, 2, 6, false},
      {0x3387, "counter power-fail", Space::kCoil, 66, 1, 6, false},
      {0x3383, "DIO mode", Space::kCoil, 156, 1, 4, false},
      {0x3373, "DI", Space::kDiscrete, 256, 1, 12, false},
      {0x3373, "AI float", Space::kHolding, 304, 2, 4, true},
      {0x3375, "AI float", Space::kInput, 256, 2, 8, true},
      {0x3375, "scaling X1", Space::kHolding, 160, 2, 8, true},
      {0x3375, "scaling mode", Space::kHolding, 136, 1, 8, false},
      {0x3343, "TC value", Space::kInput, 0, 2, 16, false},
      {0x3343, "TC status", Space::kCoil, 32, 1, 8, false},
      {0x3343, "TC math", Space::kHolding, 4278, 1, 8, false},
      {0x3345, "RTD sensor", Space::kHolding, 40, 1, 12, false},
      {0x3345, "revision", Space::kInput, 4102, 2, 1, false},
      {0x3885, "counter trigger-word", Space::kHolding, 0, 1, 12, false},
      {0x3385, "work-register", Space::kHolding, 2920, 1, 24, false},
  };
  for (const Case& c : cases) {
    zvsim::Banks banks;
    zvsim::M3kMap map(banks, c.id);
    ASSERT_TRUE(map.has(c.name)) << std::hex << c.id << " " << c.name;
    const zvsim::M3kBlock& b = map.block(c.name);
    EXPECT_EQ(b.space, c.space) << c.name;
    EXPECT_EQ(b.base, c.base) << c.name;
    EXPECT_EQ(b.width, c.width) << std::hex << c.id << " " << c.name;
    EXPECT_EQ(b.channels, c.channels) << std::hex << c.id << " " << c.name;
    EXPECT_EQ(b.low_first, c.low_first) << c.name;
  }
  zvsim::Banks banks;
  // A name missing from a model's table makes has() false.
  EXPECT_FALSE(zvsim::M3kMap(banks, 0x3885).has("DO safe-word"));
  EXPECT_FALSE(zvsim::M3kMap(banks, 0x3387).has("DO safe"));
  // Id 0x157 has no table, so its block list is empty.
  EXPECT_TRUE(zvsim::M3kBlocks(0x157).empty());
  // counter value has 12 channels, 0 to 11, so channel 12 throws invalid_argument.
  EXPECT_THROW(zvsim::M3kMap(banks, 0x3385).Set("counter value", 12, 1), std::invalid_argument);
}

class M3kDevice : public ::testing::Test {
 protected:
  // Configures the 3K model before Start, then connects c to the bound port.
  void Start(uint16_t id, bool strict) {
    zvsim::M3kConfig cfg;
    cfg.id = id;
    cfg.strict = strict;
    dev.Configure3k(cfg);
    ASSERT_TRUE(dev.Start());
    ASSERT_TRUE(c.Connect(dev.addr(), dev.port()));
  }
  zvsim::TcpDevice dev{"127.0.0.83", 0};
  RawClient c;
};

// Presets in the block's word order, seen by plain reads; overlapping
// blocks share their registers.
TEST_F(M3kDevice, PresetsInWordOrderAndSharedBlocks) {
  Start(0x3385, false);
  zvsim::M3kMap map(dev.banks(1), 0x3385);
  // counter value is two words per channel from input 0, high word first, so channel 1 sits at
  // inputs 2-3 as 0x1234, 0x5678.
  map.Set("counter value", 1, 0x12345678);
  EXPECT_EQ(Data(c.Exchange(Read(4, 2, 2))), (Bytes{0x12, 0x34, 0x56, 0x78}));
  // SetMask writes 8 channels from channel 0 as bits, bit 0 first; 0xA5 reads back as one coil
  // byte from coil 16.
  map.SetMask("DO safe", 0, 8, 0xA5);
  EXPECT_EQ(Data(c.Exchange(Read(1, 16, 8))), (Bytes{0xA5}));
  EXPECT_EQ(map.Mask("DO safe", 0, 8), 0xA5u);
  // DI filter and counter filter overlap, so channel 3 written through one reads back through the
  // other.
  map.Set("DI filter", 3, 77);
  EXPECT_EQ(map.Get("counter filter", 3), 77u);

  zvsim::Banks banks;
  zvsim::M3kMap t3885(banks, 0x3885);
  // These maps work on the standalone banks, not on the device's.
  t3885.Set("counter trigger-word", 1, 1);
  EXPECT_EQ(t3885.Get("pulse count", 0), 1u);  // holding 1: low word of pulse count 0
  zvsim::M3kMap k3373(banks, 0x3373);
  // AI float is low word first, so 0x0000 goes to holding 304 and 0x3F80 to 305.
  k3373.Set("AI float", 0, 0x3F800000);
  EXPECT_EQ(banks.holdings(304, 2), (std::vector<uint16_t>{0x0000, 0x3F80}));
  k3373.SetWords("DO safe-word", 0, {2});
  EXPECT_EQ(k3373.Words("DO safe-word", 0), std::vector<uint16_t>{2});
}

TEST_F(M3kDevice, DefaultsPassTheReadBackChecks) {
  struct Case {
    uint16_t id;
    const char* name;
    int ch;
    uint32_t want;
  };
  const Case cases[] = {
      {0x3385, "DI filter", 11, 1},  {0x3385, "pulse width-2", 7, 1}, {0x3373, "pulse width-1", 11, 1},
      {0x3343, "TC sensor", 7, 0},   {0x3343, "TC sensor", 8, 20},    {0x3345, "RTD sensor", 11, 20},
      {0x3387, "DO mode", 0, 0},     {0x3383, "counter filter", 0, 1},
  };
  for (const Case& k : cases) {
    zvsim::TcpDevice d("127.0.0.83", 0);
    // Every holding starts at 0xFFFF, so each expected value shows that Configure3k wrote a
    // default there.
    d.banks(1).set_holdings(0, std::vector<uint16_t>(4400, 0xFFFF));
    zvsim::M3kConfig cfg;
    cfg.id = k.id;
    // The device is never started; Configure3k alone presets its bank.
    d.Configure3k(cfg);
    EXPECT_EQ(zvsim::M3kMap(d.banks(1), k.id).Get(k.name, k.ch), k.want) << std::hex << k.id << " " << k.name;
  }
  zvsim::TcpDevice d("127.0.0.83", 0);
  zvsim::M3kConfig cfg;
  cfg.id = 0x3373;
  d.Configure3k(cfg);
  // pulse width-1 on 0x3373 is two words, high first, at holding 48, so the default 1 appears as
  // {0, 1}.
  EXPECT_EQ(d.banks(1).holdings(48, 2), (std::vector<uint16_t>{0, 1}));  // 32-bit width 1
}

TEST_F(M3kDevice, StrictServesOnlyTheModelsBlocks) {
  Start(0x3387, true);
  struct Case {
    const char* what;
    Bytes req;
    bool served;
  };
  // A request is served only when every address it touches lies in a block of the right space. For
  // example, 12 words from input 12 fit but 13 do not, and coils 66-72 run one past the six
  // power-fail coils at 66.
  const Case cases[] = {
      {"id register", Read(4, 0x1002, 1), true},
      {"probe register", Read(3, 0x1000, 1), true},
      {"0x6002", Read(4, 0x6002, 1), false},
      {"relay totals, whole block", Read(4, 12, 12), true},
      {"relay totals, one past the end", Read(4, 12, 13), false},
      {"relay reset times", Read(4, 24, 36), true},
      {"DI at 6, past the six inputs", Read(2, 6, 1), false},
      {"DI read as coils", Read(1, 0, 6), true},  // DO block at coil 0
      {"coils past the last block", Read(1, 66, 7), false},
      {"sequence delays", Read(3, 132, 6), true},
      {"revision", Read(4, 4141, 2), true},
      {"above the map", Read(3, 0xFF00, 1), false},
      {"coil write in the power-fail block", Req(0, 0, 1, 5, {0, 66, 0xFF, 0}), true},
      {"coil write at holding-only address", Req(0, 0, 1, 5, {0, 132, 0xFF, 0}), false},
      {"holding write in the safe words", Req(0, 0, 1, 6, {0, 54, 0, 2}), true},
      {"holding writes across two blocks", Req(0, 0, 1, 16, {0, 59, 0, 2, 4, 0, 1, 0, 1}), false},
  };
  for (const Case& k : cases) {
    const Bytes rep = c.Exchange(k.req);
    ASSERT_GE(rep.size(), 9u) << k.what;
    // Served means anything other than exception 2; req[7] is the request's function code byte.
    EXPECT_EQ(rep == Exc(k.req[7], 2), !k.served) << k.what << ": " << zvsim::Hex(rep);
  }
  zvsim::Banks& b = dev.banks(1);
  // The served coil write set coil 66; the refused one left coil 132 clear.
  EXPECT_TRUE(b.coil(66));
  EXPECT_FALSE(b.coil(132));
}

// The revision helper and the date in both forms, changed between two reads
// on one connection.
TEST_F(M3kDevice, FirmwareWordsChangeBetweenCalls) {
  Start(0x3373, true);
  zvsim::M3kMap map(dev.banks(1), 0x3373);
  map.SetRevision("2.1");
  // SetRevision takes "major.minor" and puts one byte of each in the word at 4102, so "2.1" reads
  // 02 01.
  EXPECT_EQ(Data(c.Exchange(Read(4, 4102, 1))), (Bytes{2, 1}));
  map.SetRevision("3.3");
  // 4103 is also the date's first word and is still 0 before SetDate.
  EXPECT_EQ(Data(c.Exchange(Read(4, 4102, 2))), (Bytes{3, 3, 0, 0}));
  // The plain form packs month and year - 2000 into one word (12 and 13 give 0x0C0D) and puts the
  // day in the next (31 gives 0x001F).
  map.SetDate(2013, 12, 31, false);
  EXPECT_EQ(Data(c.Exchange(Read(4, 4103, 2))), (Bytes{0x0C, 0x0D, 0x00, 0x1F}));
  // The BCD form gives 0x1231 for month and day and 0x2013 for the year.
  map.SetDate(2013, 12, 31, true);
  EXPECT_EQ(Data(c.Exchange(Read(4, 4103, 2))), (Bytes{0x12, 0x31, 0x20, 0x13}));
  // A text without a dot throws invalid_argument.
  EXPECT_THROW(map.SetRevision("3"), std::invalid_argument);
}

TEST_F(M3kDevice, PaddingBitsOfTheLastCoilByte) {
  Start(0x3385, false);
  // Channels 0-2 of DO get the bits 1, 0, 1.
  zvsim::M3kMap(dev.banks(1), 0x3385).SetMask("DO", 0, 3, 0x5);
  dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kPaddingBits).Times(2));
  // The five spare bits of the byte come back set: 0xF8 | 0x05 = 0xFD.
  EXPECT_EQ(Data(c.Exchange(Read(1, 0, 3))), (Bytes{0xFD}));
  EXPECT_EQ(Data(c.Exchange(Read(1, 0, 8))), (Bytes{0x05}));  // no padding in a full byte
  // The fault's two uses went to the first two reads, the full-byte one included, so this read has
  // clear padding.
  EXPECT_EQ(Data(c.Exchange(Read(1, 0, 3))), (Bytes{0x05}));
}

TEST(M3kSite, StrictKindLineAndPresets) {
  std::istringstream in(R"(
device 127.0.0.84 0
  kind 3k id=0x3385 strict=on revision=0x0303,0
  input 2 0x1234 0x5678
  fault padding-bits fc=1
)");
  zvsim::Site site;
  std::string err;
  ASSERT_TRUE(site.Load(in, &err)) << err;
  zvsim::TcpDevice* dev = site.Find("127.0.0.84");
  ASSERT_NE(dev, nullptr);
  ASSERT_TRUE(dev->Start());
  // The line "input 2 0x1234 0x5678" fills inputs 2-3, which the map reads as counter value
  // channel 1, high word first.
  EXPECT_EQ(zvsim::M3kMap(dev->banks(1), 0x3385).Get("counter value", 1), 0x12345678u);
  EXPECT_EQ(dev->banks(1).holding(40), 1);  // filter default
  RawClient c;
  ASSERT_TRUE(c.Connect(dev->addr(), dev->port()));
  // strict=on refuses holding 4000, which lies outside every block.
  EXPECT_EQ(c.Exchange(Read(3, 4000, 1)), Exc(3, 2));
  // padding-bits with fc=1 applies to this coil read: coil 0 is clear and the seven spare bits are
  // set, giving 0xFE.
  EXPECT_EQ(Data(c.Exchange(Read(1, 0, 1))), (Bytes{0xFE}));
  zvsim::Site bad;
  std::istringstream badIn("device 127.0.0.84 0\n  kind 3k strict=maybe\n");
  // strict=maybe is not an accepted value, so Load fails.
  EXPECT_FALSE(bad.Load(badIn, &err));
}

}  // namespace
