// SPDX-License-Identifier: GPL-3.0-or-later
// The states of the station. Each state function runs until the station moves on and
// returns the state to continue at; one loop runs them (loop/station_loop.h), so no
// state ever calls the next and the stack stays flat however long the station runs.
#pragma once

namespace vok {

enum class StateId {
  StartUp,         // read the configuration, open the line, title screen
  IdleScreen,      // clear the screen, key list, then the idle reset
  IdleReset,       // reset, waiting notice, setup commands, then the monitor
  Monitor,         // the idle monitor loop
  ExitScreen,      // Ctrl-E: the closing screen, then the program's end with status 0
  Identify,        // send the identification text, then the idle reset
  Login,           // banner, then the key-down of the prompt step
  PromptStep,      // prompt lines, key-down, reset, then the command wait loop
  PromptKeyDown,   // the prompt step from its key-down on
  CommandWait,     // assemble command lines and dispatch them
  TimeoutSignOff,  // the sign-off of a silent user, then the idle screen
  PageWait,        // after the page call: SPACE opens the chat, else the refusal
  Chat,            // the SysOp and the user type to each other, until Ctrl-A
  Upload,          // store the lines of a message
  RefusedUpload,   // read a refused upload to its end line
  LineWait,        // the line went away: wait for the device, reopen it, then the idle reset
  SessionEnd,      // the SysOp ended the session from afar: the .EXIT sign-off, then idle
  CallerDropped,   // off the air with a caller logged in: no word to them, then idle
  End,             // the program ends with Station::exitStatus
};

}  // namespace vok
