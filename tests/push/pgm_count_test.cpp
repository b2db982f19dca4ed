// PGM frames whose item count announces more items than they carry: the
// items in the frame are processed, the reply has a result byte for every
// announced item, and only a count whose reply would not fit its length
// field ends the connection.
#include "push/tag_fixture.h"
#include "sim/pgmdev.h"
#include "zvio.h"

namespace pushtest {
namespace {

namespace pgm = zvsim::pgm;
using zvsim::PgmDevice;

constexpr u16 kLost = 60001;

class PgmCount : public TagPush {
protected:
    void SetUp() override {
        TagPush::SetUp();
        ASSERT_EQ(Init(true, 16), 0);  // raw delivery: PGM records reach the sink
    }
    void TearDown() override {
        devices.clear();
        TagPush::TearDown();
    }
    // A PGM device n (MAC n, name "dev"), registered.
    PgmDevice& Announced(uint8_t n) {
        devices.push_back(std::make_unique<PgmDevice>("127.0.27." + std::to_string(n)));
        PgmDevice& d = *devices.back();
        std::string err;
        EXPECT_TRUE(d.Connect("127.0.0.1", tagPort, &err)) << err;
        EXPECT_TRUE(d.Send(pgm::Frame(1, 0, pgm::DeviceInfo(MacN(n), {127, 0, 27, n}, "dev", 0))));
        EXPECT_TRUE(d.WaitFrames(1, 3000));
        return d;
    }
    // Whether the connection still answers: a heartbeat and its reply.
    bool Answers(PgmDevice& d, u16 seq) {
        const size_t had = d.frames().size();
        if (!d.Send(pgm::Frame(seq, 1, {})) || !d.WaitFrames(had + 1, 3000)) return false;
        return d.frames()[had].seq == seq;
    }
    // The first delivered record with function code fc (and tag name, when
    // given), within ms; false when none came.
    bool Delivered(u16 fc, const std::string& tag, _PGM_STRUCT* out, int ms = 3000) {
        std::unique_lock<std::mutex> l(sink->mu);
        return sink->cv.wait_for(l, Ms(ms), [&] {
            for (const _TREVLANSTRUCT& raw : sink->records) {
                std::memcpy(out, &raw, sizeof *out);
                if (out->wFunction == fc && (tag.empty() || tag == out->szTagName)) return true;
            }
            return false;
        });
    }

    std::vector<std::unique_ptr<PgmDevice>> devices;
};

TEST_F(PgmCount, AddAnnouncingMoreItemsThanItCarries) {
    struct Case {
        u16 count;
        bool replied;  // otherwise the connection ends without a reply
    };
    // 65,525 result bytes make the largest reply whose length fits 16 bits.
    uint8_t n = 1;
    for (Case c : {Case{500, true}, Case{65525, true}, Case{65526, false}}) {
        PgmDevice& d = Announced(n++);
        const std::string tag = "t" + std::to_string(c.count);
        ASSERT_TRUE(d.Send(pgm::Frame(2, 10001, pgm::Items(c.count, {pgm::TagDef(tag, 2, {1, 0})}))));
        if (!c.replied) {
            EXPECT_TRUE(d.WaitEof(3000)) << c.count;
            EXPECT_EQ(d.frames().size(), 1u) << c.count;
            continue;
        }
        ASSERT_TRUE(d.WaitFrames(2, 3000)) << c.count;
        const pgm::HostFrame r = d.frames()[1];
        EXPECT_TRUE(r.crcOk) << c.count;
        EXPECT_EQ(r.raw.size(), size_t(c.count) + 18) << c.count;
        EXPECT_EQ(r.fc, 10001) << c.count;
        EXPECT_EQ(r.count, c.count) << c.count;
        Bytes want(c.count, 0x83);
        want[0] = 0;
        EXPECT_EQ(r.results, want) << c.count;
        // The one item was added and its record queued.
        _PGM_STRUCT rec;
        EXPECT_TRUE(Delivered(10001, tag, &rec)) << c.count;
        EXPECT_TRUE(Answers(d, 3)) << c.count;
    }
}

TEST_F(PgmCount, WriteAckAnnouncingMoreItemsThanItCarries) {
    PgmDevice& d = Announced(1);
    // Unused word, count 9000, one 8-byte item (result 0x81, 2026-12-12
    // 01:02:05, state 1).
    const Bytes ack = {0, 0, 0x28, 0x23, 0x81, 126, 12, 12, 1, 2, 5, 1};
    ASSERT_TRUE(d.Send(pgm::Frame(2, 10000, ack)));
    _PGM_STRUCT r;
    ASSERT_TRUE(Delivered(10000, "", &r));
    EXPECT_EQ(+r.byResult, 0x81);
    EXPECT_EQ(+r.bySecond, 5);
    EXPECT_EQ(+r.byState, 1);
    // No reply to the acknowledgement; the connection goes on, without a
    // loss record.
    EXPECT_TRUE(Answers(d, 3));
    EXPECT_EQ(d.frames().size(), 2u);
    EXPECT_TRUE(Delivered(1, "", &r));
    EXPECT_FALSE(d.eof());
    EXPECT_FALSE(Delivered(kLost, "", &r, 0));
    u16 listed = 0;
    io->ACTTAG_ListDevs_PGM(&listed);
    EXPECT_EQ(listed, 1);
}

}  // namespace
}  // namespace pushtest
