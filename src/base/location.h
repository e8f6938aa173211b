// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of the program at which a failure can arise. The number of a step is
// what the shutdown report gives as its line, so a step keeps its number for good:
// add new steps with new numbers, never renumber.
#pragma once

namespace vok {

enum class Location : int {
  Unset = 0,
  // start-up
  ConfigOpen = 100,
  ConfigRead = 110,
  SerialSettings = 120,
  SerialOpen = 130,
  TitleScreen = 140,
  // idle monitor
  IdleSetup = 200,
  MonitorKey = 210,
  MonitorRead = 220,
  ExitScreen = 230,
  // controller link
  KeyUp = 300,
  KeyDown = 310,
  // identification
  IdentifyOpen = 400,
  IdentifySetup = 410,
  IdentifyRead = 420,
  IdentifySend = 430,
  // command loop
  LoginSetup = 500,
  LoginBanner = 510,
  PromptStep = 520,
  CommandRead = 530,
  TimeoutSignOff = 540,
  ExitSignOff = 550,
  // dispatcher
  HelpText = 600,
  TuningPattern = 610,
  InvalidCommand = 620,
  WriteReminder = 630,
  // page and chat
  PageReply = 700,
  PageCall = 710,
  PageWait = 720,
  ChatKey = 730,
  ChatRead = 740,
  // message store
  ListWrite = 800,
  ListRelay = 810,
  ReadOpen = 820,
  ReadRelay = 830,
  DeleteFile = 840,
  DeleteReply = 850,
  UploadOpen = 860,
  UploadRead = 870,
  UploadWriteLine = 880,
  UploadSave = 890,
  UploadAbort = 900,
  UploadFlow = 910,
  DrainRead = 920,
  DrainReply = 930,
  UploadTimeout = 940,
  // error trap
  TrapReply = 1000,
  ShutdownReport = 1010,
  // the line lost and back
  LineLost = 1100,
  LineWait = 1110,
  LineReopen = 1120,
  // the SysOp's requests from afar
  ControlRequest = 1200,  // a request taken: the air's file, the chat line sent
  SessionEnd = 1210,      // the session ended by the SysOp, before its sign-off
  CallerDropped = 1220,   // off the air with a caller logged in
};

inline int locationNumber(Location l) { return static_cast<int>(l); }

}  // namespace vok
