// The address-text check that guards every ARP entry, host route and address
// change, and the digit check beside it.
#include <gtest/gtest.h>

#include "core/IPHelp.h"

namespace {

struct Case {
  const char* text;
  bool usable;
};

TEST(ConfirmIP, Table) {
  const Case cases[] = {
      {"192.168.127.254", true},
      {"1.2.3.4", true},
      {"1.2.3", false},             // too few parts
      {"256.1.1.1", false},         // a part above 255
      {"1.2.3.4x", false},          // a part with a letter
      {"0.0.0.0", false},
      {"255.255.255.255", false},   // broadcast, where a lax parser puts bad text
      {"192.168.127.2540", false},  // 16 characters
      {"1.2.3.010", false},         // a lax parser reads octal: 1.2.3.8
      {"1..2.3.4", false},          // parts pass once dots merge; the conversion fails
      {"1.2.3.4.", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ConfirmIP(c.text), c.usable) << '"' << c.text << '"';
  EXPECT_FALSE(ConfirmIP(nullptr));
}

TEST(ConfirmDigit, EmptyPassesLetterFails) {
  char empty[] = "", digits[] = "0123456789", mixed[] = "12a";
  EXPECT_TRUE(ConfirmDigit(empty));
  EXPECT_TRUE(ConfirmDigit(digits));
  EXPECT_FALSE(ConfirmDigit(mixed));
}

}  // namespace
