// DO_SetSafeValues_W and DO_GetSafeValues_W, which take a slot that 3K
// modules ignore, and the relay exports' names.
#include "k3_link.h"
#include "serial_line.h"

namespace {

using namespace k3;

// Fixture for these tests; SimLink is built with the simulator address this fixture connects to.
class K3WForms : public SimLink {
protected:
    K3WForms() : SimLink("127.0.0.238") {}
};

TEST_F(K3WForms, AdapterHandles) {
    Model(dev, kK3387);
    const int h = Handle(dev);
    // The first handle this fixture gets is 20001, so none of the handles 60001, 69999, 40001 and
    // 70000 used below was ever issued.
    ASSERT_EQ(h, 20001);
    u16 values[3] = {1, 0, 1};
    // No 73K adapter is connected: the range alone gives 4001.
    EXPECT_EQ(DO_SetSafeValues_W(60001, 1, 0, 3, values), 4001);
    EXPECT_EQ(DO_GetSafeValues_W(69999, 1, 0, 3, values), 4001);
    // 60001 and 69999 both give 4001, while 40001 and 70000 give 4002, so which code comes back
    // depends on which side of these bounds the handle falls.
    EXPECT_EQ(DO_SetSafeValues_W(40001, 1, 0, 3, values), 4002);
    EXPECT_EQ(DO_GetSafeValues_W(70000, 1, 0, 3, values), 4002);
    // The refused calls leave the caller's array as it was set: {1, 0, 1}.
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 0);
    // No refused call reached the device: the simulator logged no frame.
    EXPECT_TRUE(dev.log().empty());
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

TEST_F(K3WForms, TheSlotIsIgnored) {
    Model(dev, kK3387);
    const int h = Handle(dev);
    ASSERT_NE(h, 0);
    // Slots 0, 1 and 255 must each produce the same single request and read-back.
    for (u8 slot : {0, 1, 255}) {
        SCOPED_TRACE(int(slot));
        dev.ClearLog();
        u16 values[3] = {2, 0, 1};
        ASSERT_EQ(DO_SetSafeValues_W(h, slot, 0, 3, values), 0);
        const std::vector<zvsim::Frame> log = dev.log();
        ASSERT_EQ(log.size(), 1u);
        // Dropping the first six bytes leaves unit 1, function 0x10 writing 3 registers from
        // 0x0036 with byte count 6 and the words 2, 0, 1; the slot appears nowhere in the frame.
        EXPECT_EQ(zvsim::Hex(std::vector<uint8_t>(log[0].bytes.begin() + 6, log[0].bytes.end())),
                  "01 10 00 36 00 03 06 00 02 00 00 00 01");
        u16 back[3] = {};
        ASSERT_EQ(DO_GetSafeValues_W(h, slot, 0, 3, back), 0);
        EXPECT_EQ(back[0], 2);
        EXPECT_EQ(back[2], 1);
    }
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

TEST_F(K3WForms, SerialModelWithoutSafeWords) {
    T3885Line serial;
    const int h = serial.Start();
    ASSERT_NE(h, 0);
    u16 values[2] = {7, 7};
    // The serial model has no safe words: 4007 comes back, both 7s stay, and nothing goes out on
    // the line.
    EXPECT_EQ(DO_GetSafeValues_W(h, 0, 0, 2, values), 4007);
    EXPECT_EQ(values[0], 7);
    EXPECT_TRUE(serial.line().log().empty());
    EXPECT_EQ(ZVSIO_Disconnect(h), 0);
    // The handle is disconnected before its port is closed.
    EXPECT_EQ(ZVSIO_CloseCommport(serial.port()), 0);
}

// The relay export reaches the relay operation: the same requests as the
// central object's method.
TEST_F(K3WForms, RelayExportsCallTheRelayMethods) {
    Model(dev, kK3387);
    const int h = Handle(dev);
    ASSERT_NE(h, 0);
    ASSERT_EQ(RLY3K_ResetCnt(h, 3), 0);
    // The export's requests are kept before the log is cleared, so the method's requests can be
    // compared with them alone.
    const std::vector<std::string> exported = Requests(dev);
    dev.ClearLog();
    ASSERT_OK(zvio.RLY_ResetCnt(h, 3));
    EXPECT_FALSE(exported.empty());
    EXPECT_EQ(exported, Requests(dev));
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

}  // namespace
