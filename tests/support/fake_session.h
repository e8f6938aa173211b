// SPDX-License-Identifier: GPL-3.0-or-later
// A login on the fake devices run until the station goes quiet: the fixture's
// counterpart of e2e_session.h.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "support/station_fixture.h"
#include "support/station_texts.h"

namespace vok::test {

// Runs the station from `from` until it goes quiet (the script done, no pass more); the
// station must still be up then.
inline void runToQuiet(StationFixture& f, StateId from = StateId::CommandWait) {
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(from), ScriptEnded) << "the station ended";
}

// Runs the command wait loop over what the air brings, a line each time the station goes
// quiet, until it goes quiet for good.
inline void session(StationFixture& f, std::initializer_list<std::string> lines) {
  for (const std::string& l : lines) f.air(l);
  runToQuiet(f);
}

}  // namespace vok::test
