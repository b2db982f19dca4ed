// Slot modules of the simulated bus adapters: the 7K bit image and block
// words, the 7K counter registers, the 73K image in both map modes and the
// configuration blocks, the padding-bits fault and the kind-line keys.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/site.h"
#include "simtests/raw_client.h"

using simtest::Bytes;
using simtest::RawClient;
using simtest::Req;

namespace {

// Tests configure dev before Start, which brings it up and connects c; Configure7k and
// Configure73k are also called again after Start to lay out the banks anew.
class SimSlots : public ::testing::Test {
 protected:
  void Start() {
    std::string err;
    ASSERT_TRUE(dev.Start(&err)) << err;
    ASSERT_TRUE(c.Connect("127.0.0.196", dev.port()));
  }
  // Words of a register read (fc 3 or 4).
  std::vector<uint16_t> Regs(uint8_t fc, uint16_t addr, uint16_t n) {
    // The 9 bytes skipped are MBAP, unit, code and byte count; the rest is read as big-endian
    // words, and a 9-byte exception reply gives an empty vector.
    Bytes r = c.Exchange(Req(0, 0, 1, fc, {uint8_t(addr >> 8), uint8_t(addr), uint8_t(n >> 8), uint8_t(n)}));
    std::vector<uint16_t> out;
    for (size_t i = 9; i + 1 < r.size(); i += 2) out.push_back(uint16_t(r[i] << 8 | r[i + 1]));
    return out;
  }
  // Data bytes of a bit read (fc 1 or 2).
  Bytes Bits(uint8_t fc, uint16_t addr, uint16_t n) {
    Bytes r = c.Exchange(Req(0, 0, 1, fc, {uint8_t(addr >> 8), uint8_t(addr), uint8_t(n >> 8), uint8_t(n)}));
    // Drops the same 9 bytes, leaving the packed bit bytes.
    return Bytes(r.begin() + 9, r.end());
  }
  void WriteRegs(uint16_t addr, const std::vector<uint16_t>& v) {
    // fc 16 data: start, count, byte count 2·count, then each word high byte first; the reply is
    // not checked.
    Bytes d = {uint8_t(addr >> 8), uint8_t(addr), 0, uint8_t(v.size()), uint8_t(2 * v.size())};
    for (uint16_t w : v) {
      d.push_back(uint8_t(w >> 8));
      d.push_back(uint8_t(w));
    }
    c.Exchange(Req(0, 0, 1, 16, d));
  }
  zvsim::TcpDevice dev{"127.0.0.196", 0};
  RawClient c;
};

TEST_F(SimSlots, Adapter7kPacksInputsAndOutputsApart) {
  zvsim::Adapter7kConfig cfg;
  cfg.slot_ids = {0x8455, 0x3755, 0x9753, 0x7385, 0x0858, 0x4358, 0x1234};
  cfg.modules.resize(6);
  cfg.modules[0].values = {1, 0, 0, 1};
  cfg.modules[1].values = {0, 1, 1, 0};
  cfg.modules[2].values = {0x0800, 0x8000};
  cfg.modules[3].values = {0x0A5F};
  cfg.modules[5].words = {{17, 0x0081}};
  dev.Configure7k(cfg);
  Start();
  // Word 6 of the input slots, word 7 of the output slots.
  EXPECT_EQ(Regs(3, 0x2006, 1)[0], 0);
  EXPECT_EQ(Regs(3, 0x2027, 1)[0], 0);
  // Each slot has a 0x20-word block at 0x2000 + 0x20·slot: slot 0 inputs start at 0, slot 1
  // outputs at 0, slot 2 inputs at 16, slot 3 outputs at 4, slot 5 inputs at 80.
  EXPECT_EQ(Regs(3, 0x2046, 1)[0], 16);
  EXPECT_EQ(Regs(3, 0x2067, 1)[0], 4);
  EXPECT_EQ(Regs(3, 0x20A6, 1)[0], 16 + 64);
  // Slot 5's word 17: 0x20A0 + 17 = 0x20B1.
  EXPECT_EQ(Regs(3, 0x20B1, 1)[0], 0x0081);
  // Inputs {1,0,0,1} pack to 0x09 and outputs {0,1,1,0} to 0x06, each image starting at 0.
  EXPECT_EQ(Bits(2, 0, 4), (Bytes{0x09}));
  EXPECT_EQ(Bits(1, 0, 4), (Bytes{0x06}));
  // Analog raws as 16 bits each, least significant first.
  EXPECT_EQ(Bits(2, 16, 32), (Bytes{0x00, 0x08, 0x00, 0x80}));
  // Slot 3's 0x0A5F sits from output bit 4, after slot 1's four outputs.
  EXPECT_EQ(Bits(1, 4, 16), (Bytes{0x5F, 0x0A}));

  cfg.modules[0].io_start = 0xFFF8;
  dev.Configure7k(cfg);
  EXPECT_EQ(Regs(3, 0x2006, 1)[0], 0xFFF8);
  EXPECT_EQ(Bits(2, 0xFFF8, 4), (Bytes{0x09}));
  EXPECT_EQ(Regs(3, 0x2046, 1)[0], 0);  // the next input slot starts at 0
}

TEST_F(SimSlots, Adapter7kCounterRegisters) {
  zvsim::Adapter7kConfig cfg;
  cfg.slot_ids = {0x8755, 0x0858};
  cfg.modules.resize(2);
  cfg.modules[1].values = {0x1111};
  cfg.modules[1].stored = 0x2222;
  cfg.modules[1].init = 0x12345;
  cfg.modules[1].compare = 0x0A0B0C0D;
  dev.Configure7k(cfg);
  Start();
  // Slot 1's block is at 0x2020: word 10 (0x202A) starts as 0x1111, words 11 and 12 as 0.
  EXPECT_EQ(Regs(3, 0x202A, 3), (std::vector<uint16_t>{0x1111, 0, 0}));
  WriteRegs(0x202B, {0x0100});
  // After 0x0100 goes to word 11, word 10 reads the stored 0x2222.
  EXPECT_EQ(Regs(3, 0x202A, 2), (std::vector<uint16_t>{0x2222, 0x0100}));
  WriteRegs(0x2034, {8});
  // Writing 8 to word 20 (0x2034) shows init 0x12345 in words 21–22, low word first.
  EXPECT_EQ(Regs(3, 0x2034, 3), (std::vector<uint16_t>{8, 0x2345, 0x0001}));
  WriteRegs(0x2034, {10});
  // Writing 10 shows compare 0x0A0B0C0D the same way.
  EXPECT_EQ(Regs(3, 0x2035, 2), (std::vector<uint16_t>{0x0C0D, 0x0A0B}));
  WriteRegs(0x2034, {8, 0x0002, 0x0003});
  WriteRegs(0x2034, {10});
  WriteRegs(0x2034, {8});
  // Words written along with an 8 replace init, as 8 shows 0x0002, 0x0003 again after the 10 in
  // between.
  EXPECT_EQ(Regs(3, 0x2035, 2), (std::vector<uint16_t>{0x0002, 0x0003}));
}

TEST_F(SimSlots, Adapter73kImageByMapMode) {
  zvsim::Adapter73kConfig cfg;
  cfg.slot_ids = {0x8455, 0x9755, 0x8255, 0x3755, 0x0858, 0x7385};
  cfg.modules.resize(6);
  cfg.modules[1].values = {0x0123, 0xFFFF};
  cfg.modules[2].values = {1, 1, 0, 1};
  cfg.modules[3].values = {0, 0, 1};
  cfg.modules[3].coils = {2, 8};  // safe action of channel 2, power-on value of channel 0
  cfg.modules[5].values = {0x0FFF};
  cfg.modules[5].words = {{2 * 9 + 1, 0x0456}};  // safe raw of channel 1
  cfg.io_mode = 1;
  dev.Configure73k(cfg);
  Start();
  // In mode 1: slot 1's inputs at 0–1, slot 2's discretes from bit 16 ({1,1,0,1} → 0x0B), slot 3's
  // outputs from coil 0 ({0,0,1} → 0x04), slot 5's output at holding 0.
  EXPECT_EQ(Regs(4, 0, 2), (std::vector<uint16_t>{0x0123, 0xFFFF}));
  EXPECT_EQ(Bits(2, 16, 4), (Bytes{0x0B}));
  EXPECT_EQ(Bits(1, 0, 4), (Bytes{0x04}));
  EXPECT_EQ(Regs(3, 0, 1)[0], 0x0FFF);
  // Configuration blocks sit at 0x3000 + 0x200·slot: slot 3's coils 2 and 8 at 0x3602 and 0x3608,
  // slot 5's word 19 at 0x3A13.
  EXPECT_EQ(Bits(1, 0x3602, 1), (Bytes{0x01}));
  EXPECT_EQ(Bits(1, 0x3608, 1), (Bytes{0x01}));
  EXPECT_EQ(Regs(3, 0x3A13, 1)[0], 0x0456);

  // Clearing bank 1 keeps values from the earlier layout from meeting the next checks.
  dev.banks(1).Clear();
  cfg.io_mode = 0;
  dev.Configure73k(cfg);
  // Mode 0 puts the same images at fixed bases: inputs 0x200, discretes 0x400, coils 0x600,
  // holdings 0xA00.
  EXPECT_EQ(Regs(4, 0x200, 2), (std::vector<uint16_t>{0x0123, 0xFFFF}));
  EXPECT_EQ(Bits(2, 0x400, 4), (Bytes{0x0B}));
  EXPECT_EQ(Bits(1, 0x600, 4), (Bytes{0x04}));
  EXPECT_EQ(Regs(3, 0xA00, 1)[0], 0x0FFF);
  EXPECT_EQ(Regs(4, 0x800, 1)[0], 0);  // the counter has no image

  // Analog input, RTD and thermocouple share one counter.
  dev.banks(1).Clear();
  cfg.io_mode = 1;
  cfg.slot_ids = {0x9755, 0x4355, 0x9253};
  cfg.modules.assign(3, zvsim::SlotModule());
  cfg.modules[1].values = {0x0B};
  cfg.modules[2].values = {0x0C};
  dev.Configure73k(cfg);
  // Slot 1's value at input 4, slot 2's at 6, and 5 left at 0.
  EXPECT_EQ(Regs(4, 4, 3), (std::vector<uint16_t>{0x0B, 0, 0x0C}));
}

TEST_F(SimSlots, PaddingBitsFault) {
  dev.banks(1).set_discrete(1, true);
  dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kPaddingBits).Fc(2));
  Start();
  // Discrete 1 alone gives 0x02; the fault sets the unused bits 3–7, 0x02 | 0xF8 = 0xFA.
  EXPECT_EQ(Bits(2, 0, 3), (Bytes{0xFA}));
  EXPECT_EQ(Bits(2, 0, 3), (Bytes{0x02}));  // once
}

TEST(SimSlotsSite, ModuleKeysOfTheKindLine) {
  std::istringstream in(R"(
device 127.0.0.196 0 seven
  kind 7k slots=0x8755,0x3755,0x0858 values1=1,0,1,1 words2=17,0x0100,18,2 io2=0x40 values3=5 stored3=6
device 127.0.0.196 0 three
  kind 73k slots=0x9755,0x3755 values1=0xF800 coils2=9 words2=5,1
  fault padding-bits fc=2
)");
  zvsim::Site site;
  std::string err;
  ASSERT_TRUE(site.Load(in, &err)) << err;
  zvsim::Banks& seven = site.Find("seven")->banks(1);
  // Key suffixes count slots from 1: values1 is slot 0, whose {1,0,1,1} sets discrete 2 and leaves
  // 1 clear.
  EXPECT_TRUE(seven.discrete(2));
  EXPECT_FALSE(seven.discrete(1));
  // io2 sets word 7 of slot 1 (0x2027), and words2's address-value pairs set words 17–18
  // (0x2031–0x2032).
  EXPECT_EQ(seven.holding(0x2027), 0x40);
  EXPECT_EQ(seven.holdings(0x2031, 2), (std::vector<uint16_t>{0x0100, 2}));
  zvsim::Banks& three = site.Find("three")->banks(1);
  EXPECT_EQ(three.input(0), 0xF800);
  // coils2=9 and words2=5,1 land in slot 1's block: 0x3000 + 0x200 + 9 = 0x3209, and 0x3205.
  EXPECT_TRUE(three.coil(0x3209));
  EXPECT_EQ(three.holding(0x3205), 1);
  // Expected refusals: suffix 0, words with no value for its address, suffix 41, a start above 16
  // bits, and a suffix that is not a number.
  for (const char* bad : {"kind 7k values0=1", "kind 7k words1=17", "kind 73k values41=1", "kind 7k io1=0x10000",
                          "kind 7k valuesx=1"}) {
    std::istringstream b(std::string("device 127.0.0.196 0\n") + bad + "\n");
    zvsim::Site s;
    EXPECT_FALSE(s.Load(b, &err)) << bad;
  }
}

}  // namespace
