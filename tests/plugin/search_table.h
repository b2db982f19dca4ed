// The search's id table for tests that search one K8385 (a 116-byte reply):
// installed in the central object while the object lives.
#pragma once
#include <cstdio>
#include <cstring>

#include "core/QiraIO.h"

namespace zvtest {

class K8385SearchTable {
 public:
  K8385SearchTable() {
    std::memset(rows_, 0, sizeof rows_);
    std::snprintf(rows_[0].szModel, sizeof rows_[0].szModel, "K8385");
    rows_[0].wModuleType = 0x8385;
    rows_[0].nKind = 116;
    count_ = 1;
    zvio.SetMLAddress(rows_, &count_);
  }
  ~K8385SearchTable() { zvio.SetMLAddress(nullptr, nullptr); }
  K8385SearchTable(const K8385SearchTable&) = delete;
  K8385SearchTable& operator=(const K8385SearchTable&) = delete;

 private:
  _ML_ID_STRUCT rows_[4];
  int count_ = 0;
};

}  // namespace zvtest
