// The device search binds its socket to the selected interface: a broadcast
// probe leaves by that interface only. Search responders sit behind v1 and v3
// in their own namespaces and take probes sent to 255.255.255.255.
#include "netlab/lab_fixture.h"
#include "plugin/search_table.h"
#include "sim/udp_responder.h"

namespace {

using Lab = labtest::LabTest<netlab::InterfaceLab>;

class BindLab : public Lab {
 protected:
  void LabSetUp() override {
    table_ = std::make_unique<zvtest::K8385SearchTable>();
    Responder(0, "10.78.1.9", &behind_v1_);
    Responder(2, "10.78.3.9", &behind_v3_);
  }
  void LabTearDown() override {
    table_.reset();
    lab_->ns[0].Run([&] { behind_v1_.reset(); });
    lab_->ns[2].Run([&] { behind_v3_.reset(); });
  }
  void Responder(int ns, const char* ip, std::unique_ptr<zvsim::UdpResponder>* out) {
    std::string err;
    bool ok = false;
    lab_->ns[ns].Run([&] {
      *out = std::make_unique<zvsim::UdpResponder>(ip);
      (*out)->ListenBroadcast();
      zvsim::Rec116 r;
      r.ip = ip;
      (*out)->SetAnswer(4800, {zvsim::Record116(r)});
      ok = (*out)->Start(&err);
    });
    ASSERT_TRUE(ok) << err;
  }
  std::string Search() {
    int n = -1;
    _MODULE_LIST rec{};
    char dest[] = "255.255.255.255";
    EXPECT_EQ(ZVIO_AutoSearch(8, 1, 300, &n, &rec, dest), 0);
    return n == 1 ? rec.szIP : "";
  }

  std::unique_ptr<zvtest::K8385SearchTable> table_;
  std::unique_ptr<zvsim::UdpResponder> behind_v1_, behind_v3_;
};

TEST_F(BindLab, BroadcastProbeLeavesBySelectedInterfaceOnly) {
  labtest::SelectPosition(3);
  EXPECT_EQ(Search(), "10.78.3.9");
  EXPECT_EQ(behind_v1_->Received(4800), 0u);

  labtest::SelectPosition(1);
  behind_v3_->ClearLog();
  EXPECT_EQ(Search(), "10.78.1.9");
  EXPECT_EQ(behind_v3_->Received(4800), 0u);
}

}  // namespace
