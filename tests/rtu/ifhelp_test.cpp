// The RTU client's interface list and selection in the interface lab: lo,
// v1 10.78.1.1 (running), v2 (up, not running), v3 (running); a controller
// sits behind v1's peer at 10.78.1.9.
#include <cstring>
#include <memory>

#include "netlab/lab_fixture.h"
#include "rtu/ZvrtuIO.h"
#include "rtu_fixture.h"
#include "sim/rtu_controller.h"
#include "zvio_rtu.h"

namespace {

using Lab = labtest::LabTest<netlab::InterfaceLab>;
using rtutest::OpenFds;

// True when every one of the n bytes equals value; also true when n is 0.
bool AllBytes(const void* p, size_t n, uint8_t value) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != value) return false;
    return true;
}

class RtuIfLab : public Lab {
protected:
    void LabSetUp() override {
        // A null list clears any selection before the test starts, so a selection left over from
        // another test cannot bind connections.
        ZVRTU_SelectIFEx(0, nullptr, 0);
        bool ok = false;
        lab_->ns[0].Run([&] {
            ctl_ = std::make_unique<zvsim::RtuController>("10.78.1.9");
            ok = ctl_->Start();
        });
        ASSERT_TRUE(ok);
    }
    void LabTearDown() override {
        ZVRTU_SelectIFEx(0, nullptr, 0);
        zvrtuio.Clear();
        lab_->ns[0].Run([&] { ctl_.reset(); });
    }
    std::vector<_STRU_IF_INFO_EX> List(uint16_t count) {
        std::vector<_STRU_IF_INFO_EX> r(count);
        // Filling with 0xAA exposes records the call did not touch; slots past the listed count
        // are expected to come back zeroed.
        std::memset(r.data(), 0xAA, r.size() * sizeof r[0]);
        EXPECT_EQ(ZVRTU_GetIFInfoEx(count, r.data()), 0);
        return r;
    }
    // Through the selected interface; ms: the connect's time-out.
    int Connect(int* h, int ms = int(zvtest::kReplyMs)) {
        return ZVRTU_Connect(const_cast<char*>("10.78.1.9"), ctl_->port(), ms, h);
    }

    std::unique_ptr<zvsim::RtuController> ctl_;
};

// Only running interfaces are listed and counted, so lo and v2 are left out and the count is 2.
// byPosition gives each interface's place in the lab's order (v1 is 1, v3 is 3). The rest of each
// record is expected to be zeroed or hold fixed text.
TEST_F(RtuIfLab, CountsAndListsRunningInterfacesByPosition) {
    uint16_t n = 0;
    ASSERT_EQ(ZVRTU_ListIF(&n), 0);
    EXPECT_EQ(n, 2);

    auto rec = List(4);
    const uint8_t v1Mac[6] = {2, 0, 0, 0, 1, 1};
    EXPECT_EQ(rec[0].byPosition, 1);
    EXPECT_TRUE(AllBytes(rec[0].byReserved, 3, 0));
    EXPECT_STREQ(rec[0].szIP, "10.78.1.1");
    EXPECT_EQ(std::memcmp(rec[0].byMAC, v1Mac, 6), 0);
    EXPECT_STREQ(rec[0].szName, "v1");
    EXPECT_EQ(rec[1].byPosition, 3);
    EXPECT_STREQ(rec[1].szName, "v3");
    for (int i = 0; i < 2; ++i) {
        const auto* b = reinterpret_cast<const uint8_t*>(&rec[i]);
        EXPECT_EQ(b[19], 0);
        EXPECT_EQ(b[281], 0);
        EXPECT_EQ(std::memcmp(b + 282, "000000", 6), 0);
    }
    EXPECT_TRUE(AllBytes(&rec[2], 2 * sizeof rec[0], 0));  // cleared, not filled
}

// A count of 1 returns only v1; a count of 0 writes nothing at all.
TEST_F(RtuIfLab, MaxOneListsTheFirstAndCountZeroWritesNothing) {
    auto one = List(1);
    EXPECT_STREQ(one[0].szName, "v1");
    _STRU_IF_INFO_EX untouched;
    std::memset(&untouched, 0xAA, sizeof untouched);
    EXPECT_EQ(ZVRTU_GetIFInfoEx(0, &untouched), 0);
    EXPECT_TRUE(AllBytes(&untouched, sizeof untouched, 0xAA));
}

TEST_F(RtuIfLab, NullOutputIsABadArgument) {
    EXPECT_EQ(ZVRTU_ListIF(nullptr), 1003);
    EXPECT_EQ(ZVRTU_GetIFInfoEx(1, nullptr), 1003);
    // With a count of 0 there is nothing to write, so a null pointer is accepted.
    EXPECT_EQ(ZVRTU_GetIFInfoEx(0, nullptr), 0);
}

// A fresh namespace holds only loopback. Both calls run inside it, so the count is 0 and the one
// record comes back zeroed.
TEST_F(RtuIfLab, OnlyLoopbackGivesNothing) {
    netlab::DeviceNs bare;
    std::string err;
    ASSERT_TRUE(bare.Start(&err)) << err;
    uint16_t n = 9;
    _STRU_IF_INFO_EX rec;
    int listed = -1;
    bare.Run([&] {
        ZVRTU_ListIF(&n);
        std::memset(&rec, 0xAA, sizeof rec);
        listed = ZVRTU_GetIFInfoEx(1, &rec);
    });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(listed, 0);
    EXPECT_TRUE(AllBytes(&rec, sizeof rec, 0));
}

// The index is matched against byPosition, so 3 picks v3 (rec[1]). A null list clears the
// selection. Index 2 names v2, which is not in the list, so the call returns 0x8051 and leaves
// nothing selected.
TEST_F(RtuIfLab, SelectionByIndex) {
    auto rec = List(4);
    EXPECT_EQ(ZVRTU_SelectIFEx(4, rec.data(), 3), 0);
    ASSERT_NE(zvrtuio.Selected(), nullptr);
    EXPECT_STREQ(zvrtuio.Selected()->szName, "v3");
    EXPECT_EQ(ZVRTU_SelectIFEx(4, nullptr, 3), 0);
    EXPECT_EQ(zvrtuio.Selected(), nullptr);
    EXPECT_EQ(ZVRTU_SelectIFEx(4, rec.data(), 2), 0x8051);
    EXPECT_EQ(zvrtuio.Selected(), nullptr);
}

TEST_F(RtuIfLab, ConnectionsBindToTheSelectedInterface) {
    auto rec = List(4);
    ASSERT_EQ(ZVRTU_SelectIFEx(4, rec.data(), 1), 0);
    int h = 0;
    ASSERT_EQ(Connect(&h), 0);
    ASSERT_EQ(ZVRTU_Restart(h), 0);
    EXPECT_EQ(ctl_->peer(1), "10.78.1.1");
    ASSERT_EQ(ZVRTU_Disconnect(h), 0);

    ASSERT_EQ(ZVRTU_SelectIFEx(4, rec.data(), 3), 0);
    const int rc = Connect(&h, rtutest::kSilenceMs);  // no route: may wait out its time-out
    EXPECT_TRUE(rc == 2001 || rc == 2003) << rc;
    EXPECT_EQ(ctl_->accepted(), 1);
}

// Selecting an interface name that does not exist is accepted, but the connect then fails with
// 2003. No descriptor is left open and the controller accepts nothing.
TEST_F(RtuIfLab, UnknownInterfaceNameIs2003WithNoDescriptorLeft) {
    _STRU_IF_INFO_EX fake{};
    fake.byPosition = 9;
    std::strcpy(fake.szName, "nosuch0");
    ASSERT_EQ(ZVRTU_SelectIFEx(1, &fake, 9), 0);
    const int before = OpenFds();
    int h = 0;
    EXPECT_EQ(Connect(&h, rtutest::kSilenceMs), 2003);
    EXPECT_EQ(OpenFds(), before);
    EXPECT_EQ(ctl_->accepted(), 0);
}

}  // namespace
