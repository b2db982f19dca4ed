// Interface list and records in the interface lab: lo, v1 (running), v2 (up,
// not running), v3 (running).
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "netlab/lab_fixture.h"

namespace {

using Lab = labtest::LabTest<netlab::InterfaceLab>;

// v1 gets this hardware address in the lab, and its record must carry it byte for byte.
const uint8_t kV1Mac[6] = {2, 0, 0, 0, 1, 1};

// True when each of the n bytes equals value; n = 0 gives true. The tests use it to tell zeroed
// bytes from the 0xAA fill that was never written.
bool AllBytes(const void* p, size_t n, uint8_t value) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != value) return false;
  return true;
}

// The SIOCGIFCONF answer sets ifc_len to the bytes written, so dividing by sizeof(ifreq) counts
// the entries; 32 slots leave room to spare.
TEST_F(Lab, SystemListHoldsAllFourWithV2NotRunning) {
  // The lab as the library will see it, read with the system's own request.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  ifreq entries[32] = {};
  ifconf conf{};
  conf.ifc_len = sizeof entries;
  conf.ifc_req = entries;
  ASSERT_EQ(ioctl(fd, SIOCGIFCONF, &conf), 0);
  ASSERT_EQ(size_t(conf.ifc_len) / sizeof(ifreq), 4u);
  const char* names[] = {"lo", "v1", "v2", "v3"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(entries[i].ifr_name, names[i]);
    ifreq q = entries[i];
    ASSERT_EQ(ioctl(fd, SIOCGIFFLAGS, &q), 0);
    // v2 (i == 2) is up but has no carrier, because the lab leaves its peer end down.
    EXPECT_EQ((q.ifr_flags & IFF_RUNNING) != 0, i != 2) << names[i];
    EXPECT_TRUE(q.ifr_flags & IFF_UP) << names[i];
  }
  close(fd);
}

// The 0xAA fill shows any byte the call does not write. Positions follow the system list, where lo
// is 0, so v3 is at position 3 although it is the second record.
TEST_F(Lab, CountsAndListsRunningInterfacesWithTheirPositions) {
  uint16_t n = 0;
  ASSERT_EQ(ZVIO_ListIF(&n), 0);
  EXPECT_EQ(n, 2);

  _STRU_IF_INFO rec[4];
  std::memset(rec, 0xAA, sizeof rec);
  ASSERT_EQ(ZVIO_GetIFInfo(4, reinterpret_cast<char*>(rec)), 0);
  EXPECT_EQ(rec[0].byPosition, 1);  // lo, skipped, still counts
  EXPECT_STREQ(rec[0].szIP, "10.78.1.1");
  EXPECT_EQ(std::memcmp(rec[0].byMAC, kV1Mac, 6), 0);
  EXPECT_STREQ(rec[0].szName, "v1");
  EXPECT_EQ(rec[1].byPosition, 3);
  EXPECT_STREQ(rec[1].szIP, "10.78.3.1");
  EXPECT_STREQ(rec[1].szName, "v3");
  for (int i = 0; i < 2; ++i) {
    const auto* b = reinterpret_cast<const uint8_t*>(&rec[i]);
    // Offset 281 is the last byte of a 282-byte record; both checked bytes must be zero after the
    // call.
    EXPECT_EQ(b[19], 0);
    EXPECT_EQ(b[281], 0);
  }
  // Asking for 4 records with 2 running interfaces zeroes the unused 2 slots rather than leaving
  // the fill.
  EXPECT_TRUE(AllBytes(&rec[2], 2 * sizeof rec[0], 0));
}

// A count of 1 writes exactly one 282-byte record and leaves the next 282 bytes as they were; a
// count of 0 writes nothing.
TEST_F(Lab, CountLimitsTheRecordsWritten) {
  uint8_t buf[2 * 282];
  std::memset(buf, 0xAA, sizeof buf);
  ASSERT_EQ(ZVIO_GetIFInfo(1, reinterpret_cast<char*>(buf)), 0);
  EXPECT_STREQ(reinterpret_cast<_STRU_IF_INFO*>(buf)->szName, "v1");
  EXPECT_TRUE(AllBytes(buf + 282, 282, 0xAA));  // the guard after the record

  std::memset(buf, 0xAA, sizeof buf);
  ASSERT_EQ(ZVIO_GetIFInfo(0, reinterpret_cast<char*>(buf)), 0);
  EXPECT_TRUE(AllBytes(buf, sizeof buf, 0xAA));
}

// Each extended record is the 282-byte record followed by six bytes that must be zero. The slot
// beyond count 2 keeps its 0xAA fill.
TEST_F(Lab, ExtendedRecordsStepBy288WithSixZeroBytes) {
  uint8_t buf[3 * 288];
  std::memset(buf, 0xAA, sizeof buf);
  ASSERT_EQ(ZVIO_GetIFInfoEx(2, reinterpret_cast<char*>(buf)), 0);
  const auto* r0 = reinterpret_cast<const _STRU_IF_INFO_EX*>(buf);
  const auto* r1 = reinterpret_cast<const _STRU_IF_INFO_EX*>(buf + 288);
  EXPECT_EQ(r0->byPosition, 1);
  EXPECT_STREQ(r0->szName, "v1");
  EXPECT_EQ(r1->byPosition, 3);
  EXPECT_STREQ(r1->szName, "v3");
  EXPECT_STREQ(r1->szIP, "10.78.3.1");
  EXPECT_TRUE(AllBytes(buf + 282, 6, 0));
  EXPECT_TRUE(AllBytes(buf + 288 + 282, 6, 0));
  EXPECT_TRUE(AllBytes(buf + 2 * 288, 288, 0xAA));
}

// A null buffer is a bad argument (1003) only when something is to be written; with a count of 0
// it returns 0.
TEST_F(Lab, NullOutputIsABadArgument) {
  struct Case {
    const char* what;
    int (*call)();
    int want;
  };
  const Case cases[] = {
      {"count of ListIF", [] { return ZVIO_ListIF(nullptr); }, 1003},
      {"records of GetIFInfo", [] { return ZVIO_GetIFInfo(2, nullptr); }, 1003},
      {"records of GetIFInfoEx", [] { return ZVIO_GetIFInfoEx(1, nullptr); }, 1003},
      {"no record asked for", [] { return ZVIO_GetIFInfo(0, nullptr); }, 0},
      {"no extended record asked for", [] { return ZVIO_GetIFInfoEx(0, nullptr); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.want) << c.what;
}

// A fresh namespace holds only lo. n starts at 9, so the written 0 shows, and both records come
// back zeroed from the 0xAA fill.
TEST_F(Lab, OnlyLoopbackGivesNoRecords) {
  netlab::DeviceNs bare;
  std::string err;
  ASSERT_TRUE(bare.Start(&err)) << err;
  uint16_t n = 9;
  int list_rc = -1, info_rc = -1;
  _STRU_IF_INFO rec[2];
  std::memset(rec, 0xAA, sizeof rec);
  bare.Run([&] {
    list_rc = ZVIO_ListIF(&n);
    info_rc = ZVIO_GetIFInfo(2, reinterpret_cast<char*>(rec));
  });
  EXPECT_EQ(list_rc, 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(info_rc, 0);
  EXPECT_TRUE(AllBytes(rec, sizeof rec, 0));
}

}  // namespace
