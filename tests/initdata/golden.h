// Golden request lists of the factory-default sequences
// (tests/fixtures/initdata_*.txt): one request per line as hex text, lines
// starting with '#' left out.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace initdata {

inline std::vector<std::string> Golden(const std::string& name) {
  std::ifstream in(std::string(ZVIO_FIXTURES_DIR) + "/" + name);
  EXPECT_TRUE(in) << name;
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') out.push_back(line);
  return out;
}

}  // namespace initdata
