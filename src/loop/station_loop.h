// SPDX-License-Identifier: GPL-3.0-or-later
// The station loop: runs the current state and takes the next, until the program ends.
// A failure from any state goes to the error trap, which names the state to go on at.
#pragma once

#include "state/states.h"
#include "station/station.h"

namespace vok {

// Runs one state to its end and returns the next.
StateId runState(Station& st, StateId state);

// Runs the station from `first` until it ends; returns the exit status.
int runStation(Station& st, StateId first = StateId::StartUp);

}  // namespace vok
