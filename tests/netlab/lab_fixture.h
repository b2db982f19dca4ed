// Fixtures of the lab tests. The guard comes first: without it every test
// fails. A lab the kernel refuses for lack of a capability skips every test,
// saying which; a lab that cannot be built otherwise fails every test with
// what failed. Fixtures built on these put their own set-up and tear-down
// in LabSetUp and LabTearDown, which run only on a lab that was built. The
// selection is cleared before and after every test.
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
    netlab::Problem p;
    if (!lab_->Start(&p)) (p.refused ? refused_ : lab_error_) = "cannot build the lab: " + p.what;
  }
  static void TearDownTestSuite() {
    delete lab_;
    lab_ = nullptr;
    guard_error_.clear();
    refused_.clear();
    lab_error_.clear();
  }
  void SetUp() final {
    ASSERT_TRUE(guard_error_.empty()) << guard_error_;
    if (!refused_.empty()) GTEST_SKIP() << refused_;
    ASSERT_TRUE(lab_error_.empty()) << lab_error_;
    zvio.ZVIO_SelectIF(0, nullptr, 0);
    built_ = true;
    LabSetUp();
  }
  void TearDown() final {
    if (!built_) return;
    LabTearDown();
    zvio.ZVIO_SelectIF(0, nullptr, 0);
  }
  virtual void LabSetUp() {}
  virtual void LabTearDown() {}

  static Lab* lab_;
  static std::string guard_error_, refused_, lab_error_;

 private:
  bool built_ = false;
};
template <class Lab>
Lab* LabTest<Lab>::lab_ = nullptr;
template <class Lab>
std::string LabTest<Lab>::guard_error_;
template <class Lab>
std::string LabTest<Lab>::refused_;
template <class Lab>
std::string LabTest<Lab>::lab_error_;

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
