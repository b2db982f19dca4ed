// Module-type id classification: the model list and the fixed series.
#include <gtest/gtest.h>

#include <cstring>

#include "core/QiraIO.h"

namespace {

// Starts from a zero-filled struct, so copying at most sizeof szModel - 1 bytes always leaves the
// last byte of the name as a terminator, even when the model text is longer than the field.
_ML_ID_STRUCT Entry(const char* model, u16 id, u8 flag, i32 kind) {
    _ML_ID_STRUCT e = {};
    std::strncpy(e.szModel, model, sizeof e.szModel - 1);
    e.wModuleType = id;
    e.byFlag = flag;
    e.nKind = kind;
    return e;
}

// Only the first four of the hundred entries are filled. Entry 3 repeats id 0x8385 with a
// different flag and kind, so the lookups can show which of two matching entries wins.
class ModelList : public ::testing::Test {
protected:
    void SetUp() override {
        table[0] = Entry("K8385", 0x8385, 0, 116);
        table[1] = Entry("K8385T", 0x8386, 1, 121);
        table[2] = Entry("K8017", 0x8017, 0, 24);
        table[3] = Entry("K8385 again", 0x8385, 1, 121);
    }
    // A fresh object per test, so no table is installed until a test calls SetMLAddress.
    std::unique_ptr<CQiraIO> io = std::make_unique<CQiraIO>();
    _ML_ID_STRUCT table[100] = {};
    // Installed by address, not by value. LookupsReadTheInstalledTable raises it to 5 later and
    // expects the object to see the change.
    int count = 4;
};

// Each empty case must return false: no table installed, a count of zero or below, a null table or
// a null count. The out-variables must keep their preset values (true and 77).
TEST_F(ModelList, NoTableOrEmptyTable) {
    bool flag = true;
    int size = 77;
    EXPECT_FALSE(io->Check_AllModel_ID(0x8385, &flag, &size));
    EXPECT_FALSE(io->IsSearchModelType_ID(0, 0x8385));
    int zero = 0;
    EXPECT_FALSE(CQiraIO::Check_ExternDev_ID(0x8385, &flag, table, &zero));
    int negative = -1;
    EXPECT_FALSE(CQiraIO::Check_ExternDev_ID(0x8385, &flag, table, &negative));
    EXPECT_FALSE(CQiraIO::Check_ExternDev_ID(0x8385, &flag, nullptr, &count));
    EXPECT_FALSE(CQiraIO::Check_ExternDev_ID(0x8385, &flag, table, nullptr));
    // Installing a real table with a zero count still finds nothing, so the count, not the array
    // contents, bounds the search.
    io->SetMLAddress(table, &zero);
    EXPECT_FALSE(io->Check_AllModel_ID(0x8385, &flag, &size));
    EXPECT_TRUE(flag);
    EXPECT_EQ(size, 77);
}

// Worked case: 0x8385 is found at index 0 (flag 0, kind 116) before index 3 (flag 1, kind 121), so
// size comes out as 116 and flag stays false.
TEST_F(ModelList, LookupsReadTheInstalledTable) {
    io->SetMLAddress(table, &count);
    bool flag = false;
    int size = 0;
    // Duplicates: the first entry decides flag and size.
    EXPECT_TRUE(io->Check_AllModel_ID(0x8385, &flag, &size));
    EXPECT_FALSE(flag);
    EXPECT_EQ(size, 116);
    // The third entry's own size.
    EXPECT_TRUE(io->Check_AllModel_ID(0x8017, &flag, &size));
    EXPECT_EQ(size, 24);
    // Index 1 carries flag 1 and kind 121, so flag becomes true and size 121.
    EXPECT_TRUE(io->Check_AllModel_ID(0x8386, &flag, &size));
    EXPECT_TRUE(flag);
    EXPECT_EQ(size, 121);
    // A raised flag stays raised.
    EXPECT_TRUE(io->Check_AllModel_ID(0x8385, &flag, &size));
    EXPECT_TRUE(flag);
    // Not listed: nothing written.
    size = 5;
    flag = false;
    EXPECT_FALSE(io->Check_AllModel_ID(0x1234, &flag, &size));
    EXPECT_EQ(size, 5);
    // The first argument differs between these calls (12345 and 0) and does not change the outcome
    // for a listed or unlisted id.
    EXPECT_TRUE(io->IsSearchModelType_ID(12345, 0x8017));
    EXPECT_FALSE(io->IsSearchModelType_ID(0, 0x1234));
    // Entries past the count are not looked at; the table is read as it is
    // filled.
    table[4] = Entry("late", 0x9999, 0, 116);
    // Index 4 now holds 0x9999, but the installed count is still 4, so it is not searched.
    EXPECT_FALSE(io->IsSearchModelType_ID(0, 0x9999));
    // The count is raised in place with no second SetMLAddress, and the entry becomes visible.
    count = 5;
    EXPECT_TRUE(io->IsSearchModelType_ID(0, 0x9999));
}

// One row per probed id. Flag is checked only when found is true; otherwise the flag must keep
// whatever it held before the call.
struct SeriesCase {
    const char* test;
    bool (*check)(u16, bool*);
    u16 id;
    bool found;
    bool flag;  // when found
};

// Unlike Check_AllModel_ID, a series match sets the flag to the row's value even when it is false.
// For example, 0x3387 with the flag preset true must come back false.
TEST(SeriesIds, FlaggedSeries) {
    const SeriesCase cases[] = {
        {"K3555", CQiraIO::Check_K3555_ID, 0x152, true, true},
        {"K3555", CQiraIO::Check_K3555_ID, 0x150, true, true},
        {"K3555", CQiraIO::Check_K3555_ID, 0x156, true, true},
        {"K3555", CQiraIO::Check_K3555_ID, 0x3387, true, false},
        {"K3555", CQiraIO::Check_K3555_ID, 0x3343, true, false},
        {"K3555", CQiraIO::Check_K3555_ID, 0x157, false, false},
        {"K3555", CQiraIO::Check_K3555_ID, 0x3384, false, false},
        {"V0955", CQiraIO::Check_V0955_ID, 0x0983, true, false},
        {"V0955", CQiraIO::Check_V0955_ID, 0x100, true, true},
        {"V0955", CQiraIO::Check_V0955_ID, 0x104, true, false},
        {"V0955", CQiraIO::Check_V0955_ID, 0x10B, true, true},
        {"V0955", CQiraIO::Check_V0955_ID, 0x114, true, false},
        {"V0955", CQiraIO::Check_V0955_ID, 0x115, false, false},
        {"K8055", CQiraIO::Check_K8055_ID, 0x220, true, false},
        {"K8055", CQiraIO::Check_K8055_ID, 0x221, true, true},
        {"K8055", CQiraIO::Check_K8055_ID, 0x222, true, false},
        {"K8055", CQiraIO::Check_K8055_ID, 0x225, true, true},
        {"K8055", CQiraIO::Check_K8055_ID, 0x226, false, false},
        {"K8955", CQiraIO::Check_K8955_ID, 0x264, true, false},
        {"K8955", CQiraIO::Check_K8955_ID, 0x267, false, false},
        {"K8955", CQiraIO::Check_K8955_ID, 0x361, false, false},
        {"K8955", CQiraIO::Check_K8955_ID, 0x56B, true, true},
        {"K8955", CQiraIO::Check_K8955_ID, 0x561, false, false},
        {"K3055", CQiraIO::Check_K3055_ID, 0x251, false, false},
        {"K3055", CQiraIO::Check_K3055_ID, 0x25E, true, false},
        {"K3055", CQiraIO::Check_K3055_ID, 0x357, false, false},
        {"K3055", CQiraIO::Check_K3055_ID, 0x358, true, true},
        {"RTU", CQiraIO::Check_RTU_ID, 0x189, true, true},
        {"RTU", CQiraIO::Check_RTU_ID, 0x1A0, true, true},
        {"RTU", CQiraIO::Check_RTU_ID, 0x1A1, false, false},
        {"RTU", CQiraIO::Check_RTU_ID, 0x2199, true, true},
        {"RTU", CQiraIO::Check_RTU_ID, 0x2086, false, false},
    };
    for (const SeriesCase& c : cases) {
        // Running each id with both starting values tells an assignment apart from a flag that was
        // left alone.
        for (bool before : {false, true}) {
            bool flag = before;
            EXPECT_EQ(c.check(c.id, &flag), c.found) << c.test << " " << std::hex << c.id;
            EXPECT_EQ(flag, c.found ? c.flag : before) << c.test << " " << std::hex << c.id;
        }
    }
}

// These checks return only found or not found and have no flag to write.
TEST(SeriesIds, PlainSeries) {
    EXPECT_TRUE(CQiraIO::Check_PGM_ID(0x115));
    EXPECT_TRUE(CQiraIO::Check_PGM_ID(0x11C));
    EXPECT_TRUE(CQiraIO::Check_PGM_ID(0x188));
    EXPECT_TRUE(CQiraIO::Check_PGM_ID(0x201));
    EXPECT_FALSE(CQiraIO::Check_PGM_ID(0x11D));
    EXPECT_FALSE(CQiraIO::Check_PGM_ID(0x209));
    EXPECT_TRUE(CQiraIO::Check_Tolva2555_ID(0x180));
    EXPECT_FALSE(CQiraIO::Check_Tolva2555_ID(0x181));
    EXPECT_TRUE(CQiraIO::Check_AKVS_ID(0xA09C));
    EXPECT_FALSE(CQiraIO::Check_AKVS_ID(0xA09D));
    EXPECT_TRUE(CQiraIO::Check_K7355_ID(0x7355));
    EXPECT_FALSE(CQiraIO::Check_K7355_ID(0x7356));
}

// All six bytes take part. Changing either the last byte (0x55 to 0x56) or the first (2 to 3)
// breaks equality.
TEST(SeriesIds, CompareMACAddr) {
    u8 a[6] = {2, 0x11, 0x22, 0x33, 0x44, 0x55};
    u8 b[6] = {2, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_TRUE(CQiraIO::CompareMACAddr(a, b));
    b[5] = 0x56;
    EXPECT_FALSE(CQiraIO::CompareMACAddr(a, b));
    b[5] = 0x55;
    b[0] = 3;
    EXPECT_FALSE(CQiraIO::CompareMACAddr(a, b));
}

}  // namespace
