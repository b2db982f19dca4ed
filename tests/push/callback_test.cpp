// The application's callback may read its own device: on the device's
// first create record it connects to the device and reads through the
// device's own connection while the device's configuration is still under
// way. The read returns, the device is configured, and the records of the
// other devices keep arriving; in both delivery modes.
#include <atomic>
#include <cstdio>
#include <thread>

#include "push/tag_fixture.h"

namespace pushtest {
namespace {

// What the reading callback did; one per test.
struct Reader {
    CQiraIO* io = nullptr;
    zvsim::Mac mac{};
    std::atomic<zvsim::TcpDevice*> device{nullptr};  // device A's Modbus side
    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};
    std::atomic<int> connectCode{-1};
    std::atomic<int> readCode{-1};
    std::atomic<u16> value{0};
};
Reader* g_reader = nullptr;

// On the first create record of the reader's device, once the device's
// configuration has sent its first request: connect to the device and read
// its id (input register 0x1002) through the device's own connection.
void ReadOwnDevice(const _TREVLANSTRUCT& r) {
    Reader& rd = *g_reader;
    if (r.byKind != 3 || std::memcmp(r.Header.byMAC, rd.mac.data(), 6) != 0 || rd.started.exchange(true)) return;
    rd.device.load()->WaitForFrames(1, 3000);
    int handle = 0;
    rd.connectCode = zv_call([&] { handle = rd.io->ACTTAG_EConnect(3000, rd.mac.data(), 0, nullptr); });
    if (rd.connectCode == 0) {
        u16 v = 0;
        rd.readCode = zv_call([&] { rd.io->ReadRegs(handle, 4, 0x1003, 1, &v); });
        rd.value = v;
        rd.io->EDisconnect(handle);
    }
    std::lock_guard<std::mutex> l(g_sink->mu);
    rd.returned = true;
    g_sink->cv.notify_all();
}

void ReadingRecordCallback(_TREVLANSTRUCT* r, u16* lock) {
    ReadOwnDevice(*r);
    RecordCallback(r, lock);
}

void ReadingRawCallback(u8* data, u16 length) {
    if (length == sizeof(_TREVLANSTRUCT)) ReadOwnDevice(*reinterpret_cast<_TREVLANSTRUCT*>(data));
    RawCallback(data, length);
}

class CallbackRead : public TagPush, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        TagPush::SetUp();
        reader.io = io.get();
        g_reader = &reader;
    }
    void TearDown() override {
        TagPush::TearDown();
        g_reader = nullptr;
    }
    // Records of the device with MAC byte n delivered so far; under the
    // sink's mutex.
    size_t From(uint8_t n) {
        size_t k = 0;
        for (const _TREVLANSTRUCT& r : sink->records) k += r.Header.byMAC[5] == n;
        return k;
    }
    // Waits on the sink until ready() (under its mutex) or ms pass.
    template <class F>
    bool SinkWait(int ms, F ready) {
        std::unique_lock<std::mutex> l(sink->mu);
        return sink->cv.wait_for(l, Ms(ms), ready);
    }
    Reader reader;
};

TEST_P(CallbackRead, FirstCreateRecordReadsItsOwnDevice) {
    const bool raw = GetParam();
    reader.mac = MacN(1);  // device A
    try {
        io->ACTTAG_Init(0, 0, 3000, 3000, raw ? nullptr : ReadingRecordCallback, raw ? ReadingRawCallback : nullptr,
                        16, raw);
    } catch (int code) {
        FAIL() << code;
    }
    port = PortOf(io->m_nModbusListenSock);
    tagPort = PortOf(io->m_nTagDataListenSock);

    // Device B pushes records throughout.
    const Pair b = Registered(2);
    ASSERT_TRUE(sink->WaitRecords(1, 3000));

    // Device A answers its heartbeat-unit read 300 ms late, and the callback
    // reads once that read has come: the configuration holds the device's
    // connection while the callback reads.
    zvsim::ActiveDevice& a = Device(1);
    a.device().AddFault(zvsim::Rule::Make(zvsim::Rule::kDelay).Fc(3).Address(0x8421).Ms(300));
    reader.device = &a.device();
    ASSERT_GE(SlotOf(a.mac()), 0);
    zvsim::TagDevice& tagA = Tag(1);
    zvsim::TagFrames framesA(0x3385, a.mac(), {127, 0, 25, 1});
    ASSERT_TRUE(tagA.Send(framesA.Create(5, {}, Values(0x3385, 1))));

    const bool returned = SinkWait(15000, [&] { return reader.returned.load(); });
    const bool configured = SlotOf(a.mac(), true, returned ? 10000 : 0) >= 0;
    size_t got = 0;
    {
        std::lock_guard<std::mutex> l(sink->mu);
        got = From(2);
    }
    for (uint32_t i = 0; i < 3; ++i) b.tag->Send(b.frames.Update(5, {{0, 700 + i}}));
    size_t after = got;
    const bool flowing = SinkWait(returned ? 10000 : 3000, [&] { return (after = From(2)) >= got + 3; });
    std::printf("%s mode: callback read %s (connect %d, read %d, id 0x%04X), device %s, B records after it: %zu\n",
                raw ? "raw" : "record", returned ? "returned" : "never returned", reader.connectCode.load(),
                reader.readCode.load(), unsigned(reader.value.load()), configured ? "configured" : "not configured",
                after - got);
    if (!returned) {
        // The delivery thread and A's connection wait on each other: no
        // teardown can join them, so the process ends here.
        ADD_FAILURE() << "the callback's read never returned";
        std::fflush(stdout);
        std::_Exit(1);
    }
    EXPECT_EQ(reader.connectCode.load(), 0);
    EXPECT_EQ(reader.readCode.load(), 0);
    EXPECT_EQ(reader.value.load(), 0x3385);
    EXPECT_TRUE(configured);
    EXPECT_TRUE(flowing);
}

INSTANTIATE_TEST_SUITE_P(Modes, CallbackRead, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Raw" : "Record"; });

}  // namespace
}  // namespace pushtest
