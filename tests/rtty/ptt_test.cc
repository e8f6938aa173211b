// SPDX-License-Identifier: GPL-3.0-or-later
// Push-to-talk through Hamlib: its dummy rig keyed and read back, and the failures
// named.
#include "rtty/ptt.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vok::rtty {
namespace {

#ifdef VOK_HAVE_HAMLIB
TEST(Ptt, KeysHamlibsDummyRigByCat) {
  PttOptions o;
  o.type = "cat";
  // Model 1 is Hamlib's built-in dummy rig, so the round trip needs no radio or serial port.
  o.rigModel = 1;
  const auto ptt = openPtt(o);
  EXPECT_FALSE(ptt->get());
  ptt->set(true);
  EXPECT_TRUE(ptt->get());
  ptt->set(false);
  EXPECT_FALSE(ptt->get());
}
#endif

TEST(Ptt, NoneIsVox) {
  // Default options name no rig or device, yet get() must still report the state last set.
  const auto ptt = openPtt(PttOptions{});
  ptt->set(true);
  EXPECT_TRUE(ptt->get());
}

TEST(Ptt, NamesWhatCannotBeOpened) {
  struct Case {
    std::string type;
    int model;
    std::string pttDevice;
    std::string error;  // the message's beginning
  };
  // The build decides the rows: without Hamlib even model 1, which opens above, must be refused.
  const Case cases[] = {
      {"vox", 1, "", "PTT \"vox\": none, cat, rts, dtr or cm108"},
#ifdef VOK_HAVE_HAMLIB
      {"cat", 999999, "", "PTT: Hamlib knows no rig model 999999"},
      {"rts", 1, "", "PTT rts needs --ptt-device"},
      {"dtr", 1, "/nonexistent/ttyUSB9", "PTT: Hamlib cannot open the rig: "},
#else
      {"cat", 1, "", "PTT cat: built without Hamlib"},
#endif
  };
  for (const Case& c : cases) {
    PttOptions o;
    o.type = c.type;
    o.rigModel = c.model;
    o.pttDevice = c.pttDevice;
    try {
      openPtt(o);
      // Reached only when openPtt returns; the failure is recorded and the remaining cases still
      // run.
      ADD_FAILURE() << "opened: " << c.error;
    } catch (const std::runtime_error& e) {
      // Only the prefix is compared, so text after "cannot open the rig: " may vary; a shorter
      // message simply compares unequal.
      EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error);
    }
  }
}

}  // namespace
}  // namespace vok::rtty
