// The PGM frame CRC of the central class and the sizes of the PGM records,
// built against each core.
#include <gtest/gtest.h>

#include "core/QiraIO.h"
#include "zvio.h"

TEST(PgmCrc, CheckValueLowByteFirst) {
    unsigned char text[] = "123456789";
    unsigned char first = 0, second = 0;
    CQiraIO::modbus_rtu_crc16(text, 9, &first, &second);
    EXPECT_EQ(first, 0x37);
    EXPECT_EQ(second, 0x4B);
}

TEST(PgmCrc, RecordSizes) {
    EXPECT_EQ(sizeof(_PGM_STRUCT), 1319u);
    EXPECT_EQ(sizeof(_PGM_DEV_INFO), 266u);
    EXPECT_EQ(sizeof(_PGM_TAG_INFO), 261u);
    EXPECT_EQ(sizeof(_PGM_DATA_VAL), 256u);
}
