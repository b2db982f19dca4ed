// Selecting an interface, read back through the central object.
#include "netlab/lab_fixture.h"

namespace {

using Lab = labtest::LabTest<netlab::InterfaceLab>;

char* Raw(std::vector<_STRU_IF_INFO>& v) { return reinterpret_cast<char*>(v.data()); }

TEST_F(Lab, PositionSelectsTheMatchingRecord) {
  auto recs = labtest::Records(4);
  ASSERT_EQ(ZVIO_SelectIF(4, Raw(recs), 3), 0);
  ASSERT_EQ(zvio.m_pSelIF, &zvio.m_SelIF);
  EXPECT_STREQ(zvio.m_SelIF.szName, "v3");
  EXPECT_STREQ(zvio.m_SelIF.szIP, "10.78.3.1");
}

TEST_F(Lab, FailedOrClearedSelectionLeavesNothingSelected) {
  auto recs = labtest::Records(4);
  const auto none = [] { return zvio.m_pSelIF == nullptr && zvio.m_SelIF.szName[0] == 0; };

  ASSERT_EQ(ZVIO_SelectIF(4, Raw(recs), 3), 0);
  EXPECT_EQ(ZVIO_SelectIF(4, Raw(recs), 2), 5002);  // v2 is not running: no record
  EXPECT_TRUE(none());

  ASSERT_EQ(ZVIO_SelectIF(4, Raw(recs), 1), 0);
  EXPECT_EQ(ZVIO_SelectIF(4, nullptr, 1), 0);  // a null list clears
  EXPECT_TRUE(none());

  ASSERT_EQ(ZVIO_SelectIF(4, Raw(recs), 1), 0);
  EXPECT_EQ(ZVIO_SelectIF(0, Raw(recs), 1), 5002);
  EXPECT_TRUE(none());
}

TEST_F(Lab, LaterOfTwoMatchesWins) {
  auto recs = labtest::Records(2);  // v1, v3
  recs[0].byPosition = 3;
  ASSERT_EQ(ZVIO_SelectIF(2, Raw(recs), 3), 0);
  EXPECT_STREQ(zvio.m_SelIF.szName, "v3");
  std::swap(recs[0], recs[1]);
  ASSERT_EQ(ZVIO_SelectIF(2, Raw(recs), 3), 0);
  EXPECT_STREQ(zvio.m_SelIF.szName, "v1");
}

TEST_F(Lab, ExtendedRecordsSelectOver288Bytes) {
  std::vector<_STRU_IF_INFO_EX> ex(2);
  ASSERT_EQ(ZVIO_GetIFInfoEx(2, reinterpret_cast<char*>(ex.data())), 0);
  ASSERT_EQ(ZVIO_SelectIFEx(2, reinterpret_cast<char*>(ex.data()), 3), 0);
  EXPECT_STREQ(zvio.m_SelIF.szName, "v3");
  // Read as 282-byte records, the second one would start inside the first.
  EXPECT_EQ(ZVIO_SelectIF(2, reinterpret_cast<char*>(ex.data()), 3), 5002);
}

}  // namespace
