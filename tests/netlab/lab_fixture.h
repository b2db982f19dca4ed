// Fixtures of the lab tests: the guard first (a failure), then the lab
// (exit 77 where it cannot be made). The selection is cleared before
// every test.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/QiraIO.h"
#include "netlab/netlab.h"

namespace labtest {

template <class Lab>
class LabTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    if (!netlab::Guard(&why)) {
      guard_error_ = why;
      return;
    }
    lab_ = new Lab;
    if (!lab_->Start(&why)) netlab::Skip("cannot build the lab (" + why + ")");
  }
  static void TearDownTestSuite() {
    delete lab_;
    lab_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(guard_error_.empty()) << guard_error_;
    zvio.ZVIO_SelectIF(0, nullptr, 0);
  }
  void TearDown() override { zvio.ZVIO_SelectIF(0, nullptr, 0); }

  static Lab* lab_;
  static std::string guard_error_;
};
template <class Lab>
Lab* LabTest<Lab>::lab_ = nullptr;
template <class Lab>
std::string LabTest<Lab>::guard_error_;

// `ip -j <what> show` in the calling thread's namespace.
inline std::string Show(const char* what) {
  std::string out;
  netlab::Ip({"-j", what, "show"}, &out);
  return out;
}

// The interface records of the lab host, 282 bytes apart.
inline std::vector<_STRU_IF_INFO> Records(int count) {
  std::vector<_STRU_IF_INFO> r(static_cast<size_t>(count));
  std::memset(r.data(), 0, r.size() * sizeof r[0]);
  EXPECT_EQ(ZVIO_GetIFInfo(uint16_t(count), reinterpret_cast<char*>(r.data())), 0);
  return r;
}

// Selects the lab host's interface at position (1 = v1, 3 = v3).
inline void SelectPosition(int position) {
  auto recs = Records(4);
  ASSERT_EQ(ZVIO_SelectIF(4, reinterpret_cast<char*>(recs.data()), position), 0);
}

}  // namespace labtest
