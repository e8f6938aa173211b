// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/dispatcher.h"

#include <array>

#include "link/controller.h"
#include "messages/message_store.h"
#include "messages/upload.h"
#include "session/command_loop.h"
#include "session/page_chat.h"
#include "state/session_log.h"

namespace vok {

namespace {

// Turns a complete command line into an action: dispatch drops a line without a leading full stop,
// logs the rest, and runs the table entry that findCommand picks, or invalidCommand when none
// fits. The replies defined here each set the step, key up, send their text and return PromptStep.
// For failures, commandFailureReply asks the upload's handler and then the message commands'.
constexpr std::array<CommandEntry, 10> kCommands{{
    {".HEL", help},
    {".EXI", exitSignOff},
    {".DIR", listMessages},
    {".REA", readMessage},
    {".WRI", writeMessage},
    {".TAL", pageSysop},
    {".RYS", tuningPattern},
    {".END", writeReminder},
    {".ABO", writeReminder},
    {".DEL", deleteMessage},
}};

// 39 pairs give a row of 78 characters.
constexpr int kTuningPairs = 39;

}  // namespace

const CommandEntry* findCommand(const std::string& commandLine) {
  // A line shorter than four characters, such as ".RE", is compared at its own length and matches
  // nothing. ".REALLY" runs readMessage, since what follows ".REA" is not looked at.
  for (const CommandEntry& e : kCommands)
    if (commandLine.compare(0, 4, e.prefix) == 0) return &e;
  return nullptr;
}

std::optional<StateId> dispatch(Station& st, const std::string& commandLine) {
  if (commandLine.empty() || commandLine[0] != '.') return std::nullopt;
  // Logged before the command runs, so the line is on record even when the command throws.
  st.log.record("command " + printable(commandLine));
  if (const CommandEntry* e = findCommand(commandLine)) return e->run(st, commandLine);
  return invalidCommand(st, commandLine);
}

std::optional<StateId> commandFailureReply(Station& st, int failureCode, Location where) {
  if (auto next = uploadFailureReply(st, failureCode, where)) return next;
  return messageFailureReply(st.controller, st.s, st.step, failureCode, where);
}

StateId help(Station& st, const std::string& /*commandLine*/) {
  // Set before keying up, so a failure in startTransmission already counts against this step.
  st.step = Location::HelpText;
  st.controller.startTransmission();
  static const char* const kHelp[] = {
      "Commands",
      "========",
      "",
      ".HELP          This Menu",
      ".EXIT          Leave VOK",
      ".DIR           List Of Messages",
      ".RYS           RYRYRY For Tuning",
      ".READ (file)   Read A MessageFile",
      ".WRITE (file)  Write A Message/File",
      ".DELETE (file) Delete a Message/File",
      ".END           Ends Your Message (.WRITE)",
      ".TALK          Page the SysOp to Chat",
      "",
      "Begin and end all commands with AT LEAST one CR/LF.",
      "",
      "Commands can be shortened to the . followed by the first",
      "three letters of the command.  Ex: .READ is .REA",
      "",
      "All (file) names must contain numbers and letters only.",
      "Also, (file) names connot be more than 8 characters long.",
      "",
      "Don't forget to ID, this can be done before each command.",
      "",
  };
  for (const char* line : kHelp) st.controller.sendLine(line);
  // The transmitter is left keyed: PromptStep sends its prompt lines first and then does the
  // key-down.
  return StateId::PromptStep;
}

StateId tuningPattern(Station& st, const std::string& /*commandLine*/) {
  st.step = Location::TuningPattern;
  st.controller.startTransmission();
  // Written unpaced, and to the line even during a local login.
  for (int i = 0; i < kTuningPairs; ++i) {
    st.dev.screen.print("RY");
    st.controller.writeText("ry");
  }
  // Unlike the other replies here, this one unkeys before PromptStep takes over.
  st.controller.endTransmission();
  return StateId::PromptStep;
}

StateId invalidCommand(Station& st, const std::string& commandLine) {
  st.step = Location::InvalidCommand;
  st.controller.startTransmission();
  st.controller.sendLine("== " + commandLine + " is not a valid command");
  st.controller.sendLine("== Please try again");
  return StateId::PromptStep;
}

// Serves both .END and .ABO when they arrive as commands; the reply is the same for either.
StateId writeReminder(Station& st, const std::string& /*commandLine*/) {
  st.step = Location::WriteReminder;
  st.controller.startTransmission();
  st.controller.sendLine("== That command is used with the .WRITE command");
  return StateId::PromptStep;
}

}  // namespace vok
