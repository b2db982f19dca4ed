// The central object: handle ranges, allocation and release, queries over
// the families, the search-record order.
#include <climits>
#include <cstring>

#include "adapters/Adapter73K.h"
#include "adapters/Adapter7K.h"
#include "core/QiraIO.h"
#include "helpers.h"
#include "module3k/Module3K.h"
#include "modules/Module0K.h"
#include "modules/Module8K.h"
#include "modules/ModuleT8K.h"

namespace {

using zvtest::Code;

// Reports whatever module type it was built with (0x8385 unless told otherwise), so handle tests
// can file 8K modules without a device; the framing pointer goes to CModule8K unchanged.
class Test8K : public CModule8K {
public:
    explicit Test8K(CModbus* framing = nullptr, u16 id = 0x8385) : CModule8K(framing), m_wId(id) {}
    u16 GetModuleType() override { return m_wId; }
    u16 m_wId;
};

class TestT8K : public CModuleT8K {
public:
    u16 GetModuleType() override { return 0x8017; }
};

class Test3K : public CModule3K {
public:
    u16 GetModuleType() override { return 0x3385; }
};

// Each test gets its own CQiraIO. TearDown deletes every pointer still held in the five family
// vectors, because the tests file raw `new` objects through AllocHandle. Slots nulled by a
// disconnect are deleted as null, which does nothing.
class CentralObject : public ::testing::Test {
protected:
    // The handle is the family base plus the 1-based slot index, so the first 8K module filed gets
    // 100001, the next 100002, and so on.
    int Add8K(u16 id = 0x8385) { return CQiraIO::AllocHandle(io->m_v8K, static_cast<CModule8K*>(new Test8K(nullptr, id)), zv::kBase8K); }
    int AddT8K() { return CQiraIO::AllocHandle(io->m_vT8K, static_cast<CModuleT8K*>(new TestT8K), zv::kBaseT8K); }
    void TearDown() override {
        for (auto* m : io->m_v8K) delete m;
        for (auto* m : io->m_vT8K) delete m;
        for (auto* m : io->m_v3K) delete m;
        for (auto* m : io->m_v7K) delete m;
        for (auto* m : io->m_v73K) delete m;
    }
    std::unique_ptr<CQiraIO> io = std::make_unique<CQiraIO>();
};

TEST_F(CentralObject, FreshObjectHasNoHandles) {
    // The list holds each family's first handle (20001, 40001, 60001, 100001, 140001), handles
    // between families, 0, negatives and both int extremes. On an empty object every query and
    // every disconnect must throw 4002.
    for (int h : {1, 20001, 40001, 60001, 80001, 100001, 140001, 0, -1, 10001, INT_MIN, INT_MAX}) {
        EXPECT_EQ(Code([&] { io->GetModuleType(h, 0); }), 4002) << h;
        EXPECT_EQ(Code([&] { io->GetSubType(h, 0); }), 4002) << h;
        EXPECT_EQ(Code([&] { io->EDisconnect(h); }), 4002) << h;
    }
    EXPECT_EQ(io->m_wQueueSize, 1);
    EXPECT_EQ(io->m_dwModbusTimeout, 3000u);
    EXPECT_EQ(io->m_dwToleranceTimeout, 3000u);
    // Both search buffers are compared byte for byte over their full length, so any change to the
    // constructor's initial bytes fails here.
    const u8 req[8] = {0x01, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(io->m_bySearchReq, req, 8), 0);
    const u8 req8000[16] = {0xFF, 0xFF, 0xEE, 0xEE, 0x0E, 0x00, 0x06, 0x00,
                            0x78, 0x00, 0x01, 0x00, 0x00, 0x00, 0xCC, 0xCC};
    EXPECT_EQ(std::memcmp(io->m_wSearchReq8000, req8000, 16), 0);
    EXPECT_EQ(io->m_ActiveDev[255].pModbus, nullptr);
    EXPECT_EQ(io->m_pSelIF, nullptr);
    // Every entry's mutex works.
    EXPECT_EQ(pthread_mutex_lock(&io->m_ActiveDev[255].ModbusMutex), 0);
    EXPECT_EQ(pthread_mutex_unlock(&io->m_ActiveDev[255].ModbusMutex), 0);
}

// Trace: three adds give 100001 to 100003. Disconnecting the middle one nulls its slot but keeps
// size 3, so the next add refills 100002. Disconnecting the last entry shrinks the vector to 2.
// Disconnecting 100001 only nulls it, and the next add takes 100001 back.
TEST_F(CentralObject, HandlesAreReusedAndOnlyTheLastEntryIsRemoved) {
    EXPECT_EQ(Add8K(), 100001);
    EXPECT_EQ(Add8K(), 100002);
    EXPECT_EQ(Add8K(), 100003);
    io->EDisconnect(100002);
    EXPECT_EQ(io->m_v8K.size(), 3u);
    EXPECT_EQ(Add8K(), 100002);
    io->EDisconnect(100003);
    EXPECT_EQ(io->m_v8K.size(), 2u);
    io->EDisconnect(100001);
    EXPECT_EQ(Add8K(), 100001);

    // Only the last slot is erased, and null slots before it are not trimmed. Here 100003 is
    // erased after 100002 was nulled, so size stays 2 with a trailing null that the next add
    // reuses.
    io->EDisconnect(100002);
    EXPECT_EQ(io->m_v8K.size(), 1u);
    // A null entry left at the end stays and is reused.
    Add8K();
    Add8K();
    io->EDisconnect(100002);
    io->EDisconnect(100003);
    EXPECT_EQ(io->m_v8K.size(), 2u);
    EXPECT_EQ(Add8K(), 100002);
}

// A second EDisconnect of a nulled 8K slot throws 4002. SDisconnect behaves differently: on a
// nulled slot that is not last it returns 0 again. Only once the slot is erased as the last entry
// does a repeat give 4002.
TEST_F(CentralObject, DisconnectTwice) {
    Add8K();
    Add8K();
    Add8K();
    io->EDisconnect(100002);
    EXPECT_EQ(Code([&] { io->EDisconnect(100002); }), 4002);
    EXPECT_EQ(Code([&] { io->GetModuleType(100002, 0); }), 4002);

    EXPECT_EQ(AddT8K(), 140001);
    EXPECT_EQ(AddT8K(), 140002);
    EXPECT_EQ(Code([&] { io->SDisconnect(140001); }), 0);
    EXPECT_EQ(Code([&] { io->SDisconnect(140001); }), 0);
    EXPECT_EQ(Code([&] { io->SDisconnect(140002); }), 0);
    EXPECT_EQ(io->m_vT8K.size(), 1u);
    EXPECT_EQ(Code([&] { io->SDisconnect(140002); }), 4002);
    // A K8K handle is not a serial one; a T8K handle not a network one.
    EXPECT_EQ(Code([&] { io->SDisconnect(100001); }), 4002);
    EXPECT_EQ(Code([&] { io->EDisconnect(140001); }), 4002);
}

TEST_F(CentralObject, HandlesOutsideTheVector) {
    Add8K();
    // `out` points at itself as a sentinel value. Every failed mapping below must leave it
    // unchanged.
    CModule8K* out = reinterpret_cast<CModule8K*>(&out);
    CModule8K* const guard = out;
    // 109999 and 100002 are in the 8K range but past the one filed slot, so they throw 4002.
    // 110000 and 100000 are not mapped at all, and the call returns false without throwing.
    EXPECT_EQ(Code([&] { io->MappingConnectionHandle_K8K(109999, &out); }), 4002);
    EXPECT_EQ(Code([&] { io->MappingConnectionHandle_K8K(100002, &out); }), 4002);
    EXPECT_FALSE(io->MappingConnectionHandle_K8K(110000, &out));
    EXPECT_FALSE(io->MappingConnectionHandle_K8K(100000, &out));
    EXPECT_EQ(out, guard);
    for (int h : {109999, 110000}) {
        EXPECT_EQ(Code([&] { io->GetModuleType(h, 0); }), 4002) << h;
        EXPECT_EQ(Code([&] { io->EDisconnect(h); }), 4002) << h;
    }
    EXPECT_EQ(io->GetModuleType(100001, 0), 0x8385);
}

// An 8K handle ignores the slot argument (9 here) for its type. A 7K adapter has no sub-type and
// throws 4001. Slot numbers past an adapter's known slots throw 4003.
TEST_F(CentralObject, TypeAndSubTypeOverTheFamilies) {
    const int h8k = Add8K(0x8017);
    io->m_v8K[0]->SetSubType(0x10000);
    const int h3k = CQiraIO::AllocHandle(io->m_v3K, static_cast<CModule3K*>(new Test3K), zv::kBase3K);
    const int h7k = CQiraIO::AllocHandle(io->m_v7K, new CAdapter7K(nullptr), zv::kBase7K);
    const int h73k = CQiraIO::AllocHandle(io->m_v73K, new CAdapter73K(nullptr), zv::kBase73K);
    EXPECT_EQ(h3k, 20001);
    EXPECT_EQ(h7k, 40001);
    EXPECT_EQ(h73k, 60001);

    // 0x8017 comes back because Add8K passed it to the Test8K constructor.
    EXPECT_EQ(io->GetModuleType(h8k, 9), 0x8017);
    EXPECT_EQ(io->GetSubType(h8k, 0), 0x10000);
    EXPECT_EQ(io->GetModuleType(h3k, 0), 0x3385);
    EXPECT_EQ(io->GetSubType(h3k, 0), 0);
    EXPECT_EQ(Code([&] { io->GetSubType(h7k, 0); }), 4001);
    EXPECT_EQ(Code([&] { io->GetSubType(h73k, 2); }), 4003);
    EXPECT_EQ(io->GetSubType(h73k, 1), 0);
    EXPECT_EQ(io->GetModuleType(h7k, 0), 0);
    EXPECT_EQ(Code([&] { io->GetModuleType(h7k, 1); }), 4003);

    io->EDisconnect(h7k);
    EXPECT_EQ(Code([&] { io->GetSubType(h7k, 0); }), 4002);
}

TEST_F(CentralObject, SearchRecordOrder) {
    _MODULE_LIST a = {}, b = {};
    a.wModuleType = 0x3385;
    b.wModuleType = 0x3383;
    EXPECT_GT(CQiraIO::compare(&a, &b), 0);
    EXPECT_LT(CQiraIO::compare(&b, &a), 0);
    b.wModuleType = 0x3385;
    std::strcpy(a.szIP, "10.0.0.20");
    std::strcpy(b.szIP, "10.0.0.3");
    EXPECT_LT(CQiraIO::compare(&a, &b), 0);
    EXPECT_EQ(CQiraIO::compare(&a, &a), 0);
}

// An odd size of 231 with u16 fields is only possible if the records are packed. These offsets pin
// the byte layout that callers receive.
TEST(CentralObjectRecords, Sizes) {
    EXPECT_EQ(sizeof(_MODULE_LIST), 231u);
    EXPECT_EQ(sizeof(_ML_ID_STRUCT), 31u);
    EXPECT_EQ(offsetof(_MODULE_LIST, wModuleType), 62u);
    EXPECT_EQ(offsetof(_MODULE_LIST, szIP), 64u);
    EXPECT_EQ(offsetof(_MODULE_LIST, byAdapterInfo), 130u);
    EXPECT_EQ(offsetof(_MODULE_LIST, Slot), 135u);
    EXPECT_EQ(offsetof(_ML_ID_STRUCT, nKind), 27u);
    EXPECT_EQ(offsetof(_ACTIVE_DEV_SLOT, bPGM), offsetof(_ACTIVE_DEV_SLOT, bReplacing) + 1);
}

class CentralObjectDevice : public zvtest::SimDevice {};

// Disconnecting a module deletes its framing, which closes the connection.
TEST_F(CentralObjectDevice, DisconnectClosesTheConnection) {
    CQiraIO io;
    auto framing = Open();
    // release() hands the framing to the module, so the framing's lifetime, and that of the
    // simulator connection, becomes the module's.
    const int h = CQiraIO::AllocHandle(io.m_v8K, static_cast<CModule8K*>(new Test8K(framing.release())), zv::kBase8K);
    ASSERT_TRUE(dev.WaitForAccepted(1, 2000));
    EXPECT_EQ(dev.closed(), 0);
    io.EDisconnect(h);
    EXPECT_TRUE(dev.WaitForClosed(1, 2000));
    // The only entry was also the last one, so EDisconnect erased it instead of nulling it.
    EXPECT_TRUE(io.m_v8K.empty());
}

TEST(CloseSockets, NoSocketAndOpenSocket) {
    // kNoSocket is accepted and reports success, so callers can close unconditionally.
    EXPECT_EQ(CQiraIO::CloseSockets(zv::kNoSocket), 0);
    auto [a, b] = zvtest::TcpPair();
    EXPECT_EQ(CQiraIO::CloseSockets(a), 0);
    char c;
    EXPECT_EQ(recv(b, &c, 1, 0), 0);  // the peer sees the close
    close(b);
}

}  // namespace
