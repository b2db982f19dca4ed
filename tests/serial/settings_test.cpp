// The serial settings computed from baud rate and mode byte, the check
// values, and the framing rules that apply before any I/O.
#include <gtest/gtest.h>
#include <termios.h>

#include <memory>

#include "core/CommPort.h"
#include "core/ModbusAscii.h"
#include "core/ModbusRTU.h"
#include "core/zv_errors.h"
#include "serial/serial_util.h"

namespace {

using serialtest::Code;

// Non-default saved settings: every c_cc entry is distinct (i+1), the line discipline is 3, and
// cooked flags are set. This lets the tests tell which fields MakeSettings keeps (c_line, c_cc)
// and which it replaces (all four flag words).
termios SomeSavedSettings() {
  termios t{};
  t.c_iflag = ICRNL | IXON | INPCK | ISTRIP;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ICANON | ECHO | ISIG;
  t.c_cflag = CS7 | PARENB | HUPCL | B38400;
  t.c_line = 3;
  for (unsigned i = 0; i < NCCS; ++i) t.c_cc[i] = static_cast<cc_t>(i + 1);
  return t;
}

// Masking with these bits compares the whole parity mode at once: none, even, odd, or the two
// CMSPAR modes.
const tcflag_t kParityBits = PARENB | PARODD | CMSPAR;

// The mode byte's low two bits give the size (0 is CS5, 3 is CS8) and bit 2 gives CSTOPB. Bits 3
// to 5 give the parity: 1 is odd, 3 is even, 5 is PARODD|CMSPAR, 7 is CMSPAR, and even values are
// none. For example, 0x1B = 00011011 gives CS8, one stop bit and field 3, which is even parity.
TEST(SerialSettings, ModeByteTable) {
  struct Case {
    unsigned char mode;
    tcflag_t size, parity, stop;
  } const cases[] = {
      {0x03, CS8, 0, 0},
      {0x1B, CS8, PARENB, 0},
      {0x0F, CS8, PARENB | PARODD, CSTOPB},
      {0x3B, CS8, PARENB | CMSPAR, 0},
      {0x2B, CS8, PARENB | PARODD | CMSPAR, 0},
      {0x13, CS8, 0, 0},
      {0x23, CS8, 0, 0},
      {0x37, CS8, 0, CSTOPB},
      {0x00, CS5, 0, 0},
      {0x01, CS6, 0, 0},
      {0x02, CS7, 0, 0},
      {0x0A, CS7, PARENB | PARODD, 0},
  };
  const termios saved = SomeSavedSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << int(c.mode));
    termios t{};
    timespec pause{};
    ASSERT_EQ(0, CCommPort::MakeSettings(saved, 9600, c.mode, &t, &pause));
    EXPECT_EQ(c.size, t.c_cflag & CSIZE);
    EXPECT_EQ(c.parity, t.c_cflag & kParityBits);
    EXPECT_EQ(c.stop, t.c_cflag & CSTOPB);
    // CREAD and CLOCAL are set and HUPCL is cleared, although the saved settings had HUPCL.
    EXPECT_EQ(tcflag_t(CREAD | CLOCAL), t.c_cflag & (CREAD | CLOCAL | HUPCL));
    // Raw: parity errors ignored, no other input, output or local processing.
    EXPECT_EQ(tcflag_t(IGNPAR), t.c_iflag);
    // The saved INPCK, ISTRIP, ICRNL and IXON must all be gone.
    EXPECT_EQ(0u, t.c_iflag & INPCK);
    EXPECT_EQ(0u, t.c_oflag);
    EXPECT_EQ(0u, t.c_lflag);
    EXPECT_EQ(saved.c_line, t.c_line);
    for (unsigned i = 0; i < NCCS; ++i) EXPECT_EQ(saved.c_cc[i], t.c_cc[i]) << "c_cc " << i;
  }
}

// Only six rates are accepted. The pause is a whole number of milliseconds: 3 at 4800, 2 at 9600
// and 1 above.
TEST(SerialSettings, BaudTable) {
  struct Case {
    unsigned int baud;
    speed_t speed;
    long pause_ms;
  } const cases[] = {
      {4800, B4800, 3},   {9600, B9600, 2},   {19200, B19200, 1},
      {38400, B38400, 1}, {57600, B57600, 1}, {115200, B115200, 1},
  };
  const termios saved = SomeSavedSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    termios t{};
    timespec pause{};
    ASSERT_EQ(0, CCommPort::MakeSettings(saved, c.baud, 0x03, &t, &pause));
    EXPECT_EQ(c.speed, cfgetispeed(&t));
    EXPECT_EQ(c.speed, cfgetospeed(&t));
    EXPECT_EQ(0, pause.tv_sec);
    // The pause lives entirely in tv_nsec: 2 ms at 9600 is 2,000,000 ns with tv_sec 0.
    EXPECT_EQ(c.pause_ms * 1000000L, pause.tv_nsec);
  }
  // Any other rate is refused with 3013, including 0, a near miss like 9601 and higher common
  // rates. t starts as a copy of saved, so memcmp catches any partial write to the output.
  for (unsigned int baud : {0u, 300u, 1200u, 2400u, 9601u, 14400u, 230400u, 921600u}) {
    termios t = saved;
    timespec pause{};
    EXPECT_EQ(3013, CCommPort::MakeSettings(saved, baud, 0x03, &t, &pause)) << baud;
    EXPECT_EQ(0, memcmp(&t, &saved, sizeof t)) << "settings touched for " << baud;
  }
}

// An empty input returns the initial value FF FF unchanged.
TEST(SerialChecks, Crc16) {
  struct Case {
    std::vector<unsigned char> data;
    unsigned char hi, lo;
  } const cases[] = {
      {{0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}, 0x76, 0x87},
      {{}, 0xFF, 0xFF},
      {{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 0x84, 0x0A},
      {{0x01, 0x06, 0x00, 0x00, 0x00, 0x01}, 0x48, 0x0A},
  };
  for (const Case& c : cases) {
    unsigned char hi = 0, lo = 0;
    CModbusRTU::CRC16(c.data.data(), static_cast<unsigned int>(c.data.size()), &hi, &lo);
    EXPECT_EQ(c.hi, hi);
    EXPECT_EQ(c.lo, lo);
  }
  // A frame longer than 255 bytes (a 255-byte register reply with its head).
  std::vector<unsigned char> big(258);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
  unsigned char hi, lo, hi2, lo2;
  CModbusRTU::CRC16(big.data(), 258, &hi, &lo);
  CModbusRTU::CRC16(big.data(), 2, &hi2, &lo2);
  // 258 modulo 256 is 2, so a length kept in a byte would give the CRC of the first two bytes. The
  // two results must differ.
  EXPECT_NE((hi << 8) | lo, (hi2 << 8) | lo2);
}

// LRC is the two's complement of the byte sum modulo 256: 1+6+1 = 8 gives 0x100-8 = 0xF8.
// 0x80+0x80 wraps to 0 and so gives 0. HexToByte accepts either case and maps non-hex characters
// to 0. HexsToByte reads two digits, high first.
TEST(SerialChecks, LrcAndHex) {
  const unsigned char frame[] = {0x01, 0x06, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(0xF8, CModbusAscii::LRC(frame, 6));
  EXPECT_EQ(0, CModbusAscii::LRC(frame, 0));
  const unsigned char wrap[] = {0x80, 0x80};
  EXPECT_EQ(0, CModbusAscii::LRC(wrap, 2));

  EXPECT_EQ(0, CModbusAscii::HexToByte('0'));
  EXPECT_EQ(9, CModbusAscii::HexToByte('9'));
  EXPECT_EQ(10, CModbusAscii::HexToByte('A'));
  EXPECT_EQ(15, CModbusAscii::HexToByte('f'));
  EXPECT_EQ(0, CModbusAscii::HexToByte('g'));
  EXPECT_EQ(0, CModbusAscii::HexToByte(':'));
  EXPECT_EQ(0x7E, CModbusAscii::HexsToByte("7E"));
  EXPECT_EQ(0xab, CModbusAscii::HexsToByte("aB"));
  EXPECT_EQ(0, CModbusAscii::HexsToByte(""));
}

// Rules that hold before any I/O, on both framings, with a port that was
// never opened.
template <class F>
class SerialFramingRules : public testing::Test {};
using Framings = testing::Types<CModbusRTU, CModbusAscii>;
// Each typed test runs once with CModbusRTU and once with CModbusAscii.
TYPED_TEST_SUITE(SerialFramingRules, Framings);

// Argument checks come before the port. A zero argument gives 1002, coil reads with 3 or 101 give
// 4005, and register reads with 1 or 103 give 4006. Only calls that pass these checks reach the
// closed port and get 3002.
TYPED_TEST(SerialFramingRules, ChecksComeBeforeThePort) {
  TypeParam m(std::make_shared<CCommPort>(), 1);
  u16 words[4] = {7, 7, 7, 7};
  u8 bits[2] = {7, 7};
  EXPECT_EQ(1002, Code([&] { m.ReadRegs(3, 0, 1, words); }));
  EXPECT_EQ(1002, Code([&] { m.ReadRegs(1, 0, 1, words); }));
  EXPECT_EQ(1002, Code([&] { m.ReadCoils(3, 0, 1, bits); }));
  EXPECT_EQ(1002, Code([&] { m.WriteReg(0, 1); }));
  EXPECT_EQ(1002, Code([&] { m.WriteRegs(0, 1, words); }));
  EXPECT_EQ(1002, Code([&] { m.WriteCoil(0, 1); }));
  EXPECT_EQ(1002, Code([&] { m.WriteCoils(0, 1, bits); }));
  EXPECT_EQ(4005, Code([&] { m.ReadCoils(3, 1, 1, bits); }));
  EXPECT_EQ(4005, Code([&] { m.ReadCoils(101, 1, 1, bits); }));
  EXPECT_EQ(4006, Code([&] { m.ReadRegs(1, 1, 1, words); }));
  EXPECT_EQ(4006, Code([&] { m.ReadRegs(103, 1, 1, words); }));
  // A port that is not open: 3002 at once.
  EXPECT_EQ(3002, Code([&] { m.ReadRegs(4, 1, 1, words); }));
  EXPECT_EQ(3002, Code([&] { m.ReadCoils(2, 1, 1, bits); }));
  EXPECT_EQ(3002, Code([&] { m.WriteReg(1, 1); }));
  EXPECT_EQ(3002, Code([&] { m.Diagnostics(1, 0xFF00); }));
  // No failing call wrote into words or bits.
  EXPECT_EQ(7, words[0]);
  EXPECT_EQ(7, bits[0]);
  // The probes are not available.
  EXPECT_EQ(4007, Code([&] { m.CheckConnection(100); }));
  EXPECT_EQ(4007, Code([&] { m.CheckConnection7355(100); }));
  EXPECT_EQ(4007, Code([&] { m.CheckConnection_K8K(100, 100); }));
  u8 target[6] = {};
  EXPECT_EQ(4007, Code([&] { m.CheckConnection(100, target); }));
  // The factory defaults stop at their first request, the id read.
  EXPECT_EQ(3002, Code([&] { m.InitData(); }));
  // Target-addressed and K8K forms do nothing, even with address 0.
  EXPECT_EQ(0, Code([&] { m.ReadRegs(3, 0, 1, words, target); }));
  EXPECT_EQ(0, Code([&] { m.WriteRegs(1, 1, words, target); }));
  EXPECT_EQ(0, Code([&] { m.WriteReg_K8K(100, 1, 1); }));
  EXPECT_EQ(0, Code([&] { m.Diagnostics_K8K(100, 1, 0); }));
  u16 value = 0x1234;
  char text[] = "A";
  // The one-digit text "A" must leave value as it was.
  m.HexAscToInt(text, &value);
  EXPECT_EQ(0x1234, value);
  // The target-addressed read returned 0 without writing words.
  EXPECT_EQ(7, words[0]);
}

// A null port passes the same argument checks and then fails like a closed port, with 3002.
TYPED_TEST(SerialFramingRules, NoPortAtAll) {
  TypeParam m(nullptr, 1);
  u16 words[1] = {7};
  EXPECT_EQ(1002, Code([&] { m.ReadRegs(3, 0, 1, words); }));
  EXPECT_EQ(3002, Code([&] { m.ReadRegs(3, 1, 1, words); }));
}

}  // namespace
