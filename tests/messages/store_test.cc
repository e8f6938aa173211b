// SPDX-License-Identifier: GPL-3.0-or-later
// The message store over the air: names, reading, deleting, listing and uploads.
#include <gtest/gtest.h>

#include "link/controller.h"
#include "messages/message_names.h"
#include "messages/upload.h"
#include "session/command_loop.h"
#include "support/fake_session.h"
#include "support/station_fixture.h"

namespace vok::test {
namespace {

// Exactly one blank separates the command from its name. Further blanks belong to the name and
// make it illegal, as does a ninth character. A line without the blank has no name at all, while
// ".READ " has an empty one.
TEST(MessageNames, TakeNameAndTheNameRule) {
  struct Case {
    const char* line;
    std::optional<std::string> name;
    bool legal;
  };
  const Case cases[] = {
      {".READ", std::nullopt, false},       {".READ HELP", "HELP", true},
      {".READ  HELP", " HELP", false},      {".READ HELP ", "HELP ", false},
      {".READ ABCDEFGH", "ABCDEFGH", true}, {".READ ABCDEFGHI", "ABCDEFGHI", false},
      {".READ A.B", "A.B", false},          {".READ ../etc", "../etc", false},
      {".READ a/b", "a/b", false},          {".READ *", "*", false},
      {".READ HE?P", "HE?P", false},        {".READ ", "", false},
      {".READ MiXeD9", "MiXeD9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(takeName(c.line), c.name) << c.line;
    // Only a name that is there can be judged, so the legal value of the bare ".READ" case is
    // never looked at.
    if (c.name) {
      EXPECT_EQ(isLegalName(*c.name), c.legal) << c.line;
    }
  }
  // Legality ignores case, but the stored file is in capitals, so callers reach the same message
  // however they type its name.
  EXPECT_EQ(messageFile("MiXeD9"), "MIXED9");
}

// The request is in lower case and the file in capitals, so this also goes through the mapping of
// names to files.
TEST(ReadMessage, PacedExactBytesAndCarriageReturnsOnlyOnTheScreen) {
  StationFixture f;
  f.st.controller.setPacing(2);
  f.files.files["HELLO"] = "Hi\r\nYo\r\n";
  session(f, {".READ hello\r"});
  EXPECT_EQ(f.serial.transcript(false).substr(0, 5), "x<CR>");
  // Each [+2] is the pacing set above, which holds between all characters, line feeds included.
  // The last carriage return is no part of the message: it begins the prompt.
  EXPECT_NE(f.serial.transcript().find("H[+2]i[+2]<CR>[+2]<LF>[+2]Y[+2]o[+2]<CR>[+2]<LF>[+2]<CR>"),
            std::string::npos);
  // On the screen a lone carriage return separates the two lines, while the line check below still
  // expects CR LF.
  EXPECT_NE(f.screen.text.find("Hi\rYo\r\n"), std::string::npos);
  EXPECT_EQ(f.serial.bytes(), kKeyUp + "Hi\r\nYo\r\n" + kPrompt);
}

TEST(ReadMessage, EmptyMessageAndEndMark) {
  struct Case {
    const char* stored;
    const char* sent;
  };
  // The 0x1a byte ends the text, so "after" is stored but not sent. The literal is split because
  // the hex escape would otherwise take the a and f of "after" as further digits.
  for (const Case& c : {Case{"", ""}, Case{"ab\x1a"
                                           "after",
                                           "ab"}}) {
    StationFixture f;
    f.files.files["M1"] = c.stored;
    session(f, {".REA M1\r"});
    EXPECT_EQ(f.serial.bytes(), kKeyUp + c.sent + kPrompt);
  }
}

// In a fresh session a nameless command has no earlier name to quote, which leaves two blanks
// after "==". Some cases give only the start of the reply, so the check searches for it directly
// behind the key-up.
TEST(ReadAndDelete, MissingIllegalAndNamelessAnswers) {
  struct Case {
    const char* line;
    const char* reply;
  };
  const Case cases[] = {
      {".READ NOPE\r", "== NOPE was not found on disk\r"},
      {".DELETE NOPE\r", "== NOPE was not found on disk\r"},
      {".READ BAD.NAME\r",
       "== BAD.NAME is not a legal filename\r== A filename can contain letters and numbers only\r"},
      {".DEL ../x\r", "== ../x is not a legal filename\r"},
      {".READ\r", "==  is not a legal filename\r"},
      {".DEL\r", "==  is not a legal filename\r"},
  };
  for (const Case& c : cases) {
    StationFixture f;
    f.files.files["KEEP"] = "x";
    session(f, {c.line});
    EXPECT_NE(f.serial.bytes().find(kKeyUp + c.reply), std::string::npos)
        << c.line << f.serial.bytes();
    // KEEP must be the only file afterwards: a failed command neither removes a message nor
    // creates one.
    EXPECT_EQ(f.files.files.size(), 1u) << c.line;
  }
}

// The failed .READ still leaves OLD as the current name. The bare .DEL quotes it in its refusal
// but does not act on it, and a legal name is then reported as illegal.
TEST(ReadAndDelete, NamelessCommandNamesThePreviousName) {
  StationFixture f;
  session(f, {".READ OLD\r", ".DEL\r"});
  EXPECT_NE(f.serial.bytes().find("== OLD is not a legal filename"), std::string::npos);
}

// .READ keys up before it looks at the name; its failure replies then go on in that
// transmission, with no second transmit command "x" while keyed. .DELETE keys up for
// the reply itself.
TEST(ReadAndDelete, AFailedReadKeysUpOnce) {
  const struct {
    const char* line;
    const char* reply;
  } cases[] = {
      {".READ NOPE\r", "== NOPE was not found on disk\r"},
      {".READ BAD.NAME\r",
       "== BAD.NAME is not a legal filename\r== A filename can contain letters and numbers only\r"},
      {".READ\r",
       "==  is not a legal filename\r== A filename can contain letters and numbers only\r"},
      {".DELETE NOPE\r", "== NOPE was not found on disk\r"},
  };
  for (const auto& c : cases) {
    StationFixture f;
    session(f, {c.line});
    // The whole output is compared, not searched, because a search would miss a second key-up
    // between the reply lines.
    EXPECT_EQ(f.serial.bytes(), kKeyUp + c.reply + kPrompt) << c.line;
  }
}

// The file is found in capitals, but the reply repeats the name as the caller typed it.
TEST(DeleteMessage, DeletesWhateverTheCase) {
  StationFixture f;
  f.files.files["OLDMSG"] = "x";
  session(f, {".DELETE oldmsg\r"});
  EXPECT_TRUE(f.files.files.empty());
  EXPECT_EQ(f.serial.bytes(), kKeyUp + "== oldmsg was deleted from disk\r" + kPrompt);
}

TEST(DeleteMessage, DirectoryIsNotAMessage) {
  StationFixture f;
  f.files.directories["SUB"] = true;
  session(f, {".DEL SUB\r"});
  EXPECT_NE(f.serial.bytes().find("== SUB was not found on disk"), std::string::npos);
}

// A protected message (HELP by default) is read by anyone but neither deleted nor
// written: a reply in the style of the others, and the message as it was.
TEST(ProtectedMessages, AreReadButNeitherDeletedNorWritten) {
  // Protection ignores case too: "help" and "Rules" match the names in capitals. The refused
  // upload's text is drained up to .END, so "vandal" is neither stored nor taken for a command.
  StationFixture f;
  f.files.files["HELP"] = "Read me\r\n";
  f.files.files["RULES"] = "r\r\n";
  f.st.options.protectedNames = {"HELP", "RULES"};
  session(f, {".DELETE help\r", ".WRITE Rules\r", "vandal\r", ".END\r", ".READ HELP\r"});
  EXPECT_EQ(f.files.files.at("HELP"), "Read me\r\n");
  EXPECT_EQ(f.files.files.at("RULES"), "r\r\n");
  EXPECT_EQ(f.serial.bytes(), kKeyUp + "== help is protected: it cannot be deleted\r" + kPrompt +
                                  kKeyUp +
                                  "== Your message/file was not saved to disk\r"
                                  "== Rules is protected: it cannot be written\r" +
                                  kPrompt + kKeyUp + "Read me\r\n" + kPrompt);
  // Not protected any more: an ordinary message.
  StationFixture g;
  g.files.files["HELP"] = "h";
  g.st.options.protectedNames = {};
  session(g, {".DEL HELP\r"});
  EXPECT_TRUE(g.files.files.empty());
}

TEST(ListMessages, ListsMessagesButNotTheStationsOwnFiles) {
  StationFixture f;
  f.files.files = {{"HELP", "h"}, {"DEMO", "d"}, {"vok232.cfg", "c"}, {"id.txt", "i"}};
  session(f, {".DIR\r"});
  const std::string sent = f.serial.bytes();
  EXPECT_NE(sent.find("HELP"), std::string::npos);
  EXPECT_NE(sent.find("DEMO"), std::string::npos);
  EXPECT_EQ(sent.find("vok232"), std::string::npos);
  EXPECT_EQ(sent.find("id.txt"), std::string::npos);
  // The listing goes by way of the disk: it is written to dir.dat and sent from there, so the line
  // must carry that file byte for byte.
  EXPECT_EQ(sent, kKeyUp + f.files.files.at("dir.dat") + kPrompt);
}

// Either line ending is stored as CR LF. The line feed after the command's own carriage return
// must be swallowed as well, or the first stored line would begin with it.
TEST(Upload, EndedAfterCrLfLinesAndAfterBareCrLines) {
  for (const char* eol : {"\r\n", "\r"}) {
    StationFixture f;
    const std::string e = eol;
    session(f, {".WRITE msg1" + e, "line one" + e + "line two" + e, ".END" + e});
    EXPECT_EQ(f.files.files.at("MSG1"), "line one\r\nline two\r\n")
        << (e.size() == 2 ? "CR LF" : "CR");
    EXPECT_EQ(f.serial.bytes(), kKeyUp + "== Message msg1 has been saved to disk\r" + kPrompt);
    EXPECT_EQ(f.files.syncs, 1);
  }
}

// Only a line feed straight after a carriage return is dropped, here the one behind ".WRITE M".
// The two between a and b are kept. What the operator types during the upload is stored as a line
// of the same message.
TEST(Upload, LineFeedsElsewhereAreTextAndKeysAreText) {
  StationFixture f;
  f.waiter.then([&] { f.serial.receive(".WRITE M\r\na\n\nb\r"); });
  f.waiter.then([&] { f.keyboard.type("typed\r"); });
  f.air(".END\r");
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  EXPECT_EQ(f.files.files.at("M"), "a\n\nb\r\ntyped\r\n");
  EXPECT_NE(f.screen.text.find("a\n\nb\r"), std::string::npos);  // an upload echoes line feeds
}

// Appending overwrites a message's end mark, so an abort has to put back the mark as well as drop
// the new line. The shortened .ABO works like .ABORT.
TEST(Upload, AbortRemovesANewMessageAndRestoresAnOldOne) {
  StationFixture f;
  f.files.files["OLD"] = "kept\r\n\x1a";
  session(f, {".WRITE NEW\r\n", "x\r\n.ABORT\r\n", ".WRITE OLD\r\n", "y\r\n.ABO\r\n"});
  EXPECT_EQ(f.files.files.count("NEW"), 0u);
  EXPECT_EQ(f.files.files.at("OLD"), "kept\r\n\x1a");
  // No reply of its own: the prompt follows with the transmitter not keyed.
  EXPECT_EQ(f.serial.bytes(), kPrompt + kPrompt);
}

// New text starts where the first of the trailing marks stood. A mark left in between would hide
// the second line, since reading stops there.
TEST(Upload, AppendWritesOverTheEndMark) {
  StationFixture f;
  f.files.files["OLD"] = "first\r\n\x1a\x1a";
  session(f, {".WRITE old\r\n", "second\r\n.END\r\n"});
  EXPECT_EQ(f.files.files.at("OLD"), "first\r\nsecond\r\n");
}

TEST(Upload, RefusedUploadIsDrainedToItsEndLine) {
  StationFixture f;
  session(f, {".WRITE BAD.NAME\r\n", "text\r\n.ABO\r\nmore\r\n", ".END\r\n"});
  EXPECT_EQ(f.serial.bytes(),
            kKeyUp +
                "== Your message/file was not saved to disk\r== BAD.NAME is not a legal filename\r"
                "== A filename can contain letters and numbers only\r" +
                kPrompt);
  EXPECT_TRUE(f.files.files.empty());
}

// PREV would be a legal name by itself, yet a nameless write is refused and does not append to it.
// The reply merely quotes the name left in the session.
TEST(Upload, NamelessWriteNamesThePreviousName) {
  StationFixture f;
  f.st.s.currentName = "PREV";
  session(f, {".WRITE\r", "x\r.END\r"});
  EXPECT_NE(f.serial.bytes().find("== PREV is not a legal filename"), std::string::npos);
}

// The limit has no slack: 129 characters waiting pause the controller, and reading one leaves 128,
// which restarts it. "<DC3>" takes positions 0 to 4 of the transcript, so a restart at 5 has
// nothing before it, and the searches from 1 and 6 look for a second of either.
TEST(Upload, PausesOnceAbove128WaitingAndRestartsOnceBelow) {
  StationFixture f;
  f.air(".WRITE BIG\r");
  f.air(std::string(128, 'a') + "\r");  // 129 waiting
  f.air(".END\r");
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  const std::string t = f.serial.transcript(false);
  EXPECT_EQ(t.find("<DC3>"), 0u);
  EXPECT_EQ(t.find("<DC3>", 1), std::string::npos);
  EXPECT_EQ(t.find("<DC1>"), 5u);  // straight after the first character read
  EXPECT_EQ(t.find("<DC1>", 6), std::string::npos);
  EXPECT_EQ(f.files.files.at("BIG"), std::string(128, 'a') + "\r\n");
}

// Of 205 characters waiting, reading .END and its carriage return leaves 200, still above 128, so
// the upload ends while paused. The restart must come before the reply's key-up; otherwise the
// controller would stay held with no upload left to release it.
TEST(Upload, EndingWhilePausedRestartsTheControllerFirst) {
  StationFixture f;
  f.air(".WRITE BIG\r");
  f.air(".END\r" + std::string(200, 'z'));
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  EXPECT_EQ(f.serial.transcript(false).substr(0, 15), "<DC3><DC1>x<CR>");
  EXPECT_FALSE(f.st.controller.flowPaused());
}

// The fault is set to last 100 attempts, more than the retries, so the run ends with status 1. A
// full disk at the sync only gets a reply, but a device fault shuts the station down.
TEST(Upload, FailedSyncIsNeverReportedAsSaved) {
  StationFixture f;
  f.files.failOn(DiskOp::Sync, 1, code::kDeviceIO, 100);
  f.air(".WRITE S\r");
  f.air("x\r.END\r");
  EXPECT_EQ(f.run(StateId::CommandWait), 1);
  EXPECT_EQ(f.serial.bytes().find("saved"), std::string::npos);
  EXPECT_NE(f.serial.bytes().find("** Error 57 in line 890 **"), std::string::npos);
}

// Nothing arriving for the command loop's idle time ends an upload whose end line was
// lost: the whole lines stay, synced, the line being assembled goes, and the station
// signs off as for a silent login.
const std::string kTimeoutSignOff =
    kKeyUp +
    "** TIMEOUT **\r\r73 De W1AW VOK\r\rW1AW VOK Off At 12:34:56 UTC on 12-22-2026\r\r\x04\r";
// In nanoseconds, 600 seconds are 600,000,000,000, which does not fit in 32 bits, hence the ull
// factors.
constexpr std::uint64_t kTenMinutes = 600ull * 1000000000ull;

// The garbled .EMD does not end the upload and is stored as an ordinary line. "partial" never got
// its carriage return and is dropped. The file, line and activity checks make sure nothing of the
// upload is left for the next session.
TEST(Upload, NothingArrivingForTheIdleTimeKeepsTheWholeLinesAndSignsOff) {
  StationFixture f;
  f.air(".WRITE MSG\r\nline one\r\nline two\r\n.EMD\r\npartial");
  f.waiter.then([&] { f.waiter.nextPause = kTenMinutes; });
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  EXPECT_EQ(f.files.files.at("MSG"), "line one\r\nline two\r\n.EMD\r\n");
  EXPECT_EQ(f.files.syncs, 1);
  EXPECT_EQ(f.serial.bytes(), kTimeoutSignOff + "ECHO OFF\rEAS OFF\r");
  EXPECT_EQ(f.st.upload.quietPasses, kUploadTimeoutPasses);
  EXPECT_EQ(f.st.upload.file, nullptr);
  EXPECT_TRUE(f.st.upload.line.empty());
  EXPECT_EQ(f.st.s.activity, Activity::Idle);
}

// The 1200 characters arrive without a carriage return, so part of them is already in the file
// when the time runs out. Emptying the line buffer is not enough: the file has to be cut back to
// the end of "whole".
TEST(Upload, ALongHalfLineAlreadyStoredInPiecesGoesAtTheTimeOut) {
  StationFixture f;
  f.air(".WRITE MSG\r\nwhole\r\n");
  // More than the bound, in pieces the receive ring holds.
  for (int i = 0; i < 4; ++i) f.waiter.then([&] { f.serial.receive(std::string(300, 'h')); });
  f.waiter.then([&] { f.waiter.nextPause = kTenMinutes; });
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  EXPECT_EQ(f.files.files.at("MSG"), "whole\r\n");
  EXPECT_EQ(f.files.syncs, 1);
  // Left set, this would make the next upload's first line count as the rest of a long one, and
  // .END would not be recognized there.
  EXPECT_FALSE(f.st.upload.lineContinues);
  EXPECT_NE(f.serial.bytes().find(kTimeoutSignOff), std::string::npos);
}

// The second line comes after nearly the whole idle time. If arrivals did not reset the count, the
// time-out would follow almost at once.
TEST(Upload, EveryArrivalStartsTheIdleTimeAgain) {
  StationFixture f;
  f.air(".WRITE MSG\r\nfirst\r\n");
  // Two passes short of the time-out, a line comes.
  f.waiter.then([&] {
    f.waiter.nextPause = (kUploadTimeoutPasses - 1) * kPassNanos;
    f.serial.receive("second\r\n");
  });
  // The placeholder makes the check below fail if the step that records the output never runs.
  std::string sentMeanwhile = "?";
  f.waiter.then([&] {
    sentMeanwhile = f.serial.bytes();
    f.waiter.nextPause = kTenMinutes;
  });
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  EXPECT_EQ(sentMeanwhile, "");  // no time-out before the line came
  EXPECT_EQ(f.files.files.at("MSG"), "first\r\nsecond\r\n");
  EXPECT_EQ(f.serial.bytes(), kTimeoutSignOff + "ECHO OFF\rEAS OFF\r");
}

// An upload that ends having stored nothing of a new message leaves no empty message;
// an old one it stored nothing in stays as it was.
TEST(Upload, EndingWithNothingStoredLeavesNoNewEmptyMessage) {
  // In the second case 100 characters exceed the 50-byte limit at the first line, so the file was
  // opened but holds nothing. The write to OLD then fails in the same way and must not remove a
  // message that existed before.
  struct Case {
    const char* what;
    std::string air;
    bool timeOut;
  };
  const Case cases[] = {
      {"timed out", ".WRITE NEW\r\n", true},
      {"too long at the first line", ".WRITE NEW\r\n" + std::string(100, 'x') + "\r\n.END\r\n",
       false},
  };
  for (const Case& c : cases) {
    StationFixture f;
    f.files.files["OLD"] = "kept\r\n";
    f.st.options.maxMessageBytes = 50;
    f.air(c.air);
    if (c.timeOut) f.waiter.then([&] { f.waiter.nextPause = kTenMinutes; });
    f.air(".WRITE OLD\r\n" + std::string(100, 'y') + "\r\n.END\r\n");
    f.waiter.passLimit = 0;
    EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded) << c.what;
    EXPECT_EQ(f.files.files.count("NEW"), 0u) << c.what;
    EXPECT_EQ(f.files.files.at("OLD"), "kept\r\n") << c.what;
  }
}

// With no name the upload is refused and drained, and .EMD does not end the drain. The time-out
// does, and only the sign-off is sent: the refusal reply, which belongs to the end line, is left
// out.
TEST(Upload, ARefusedUploadTimesOutTooAndStoresNothing) {
  StationFixture f;
  f.air(".WRITE\r\ntext\r\n.EMD\r\n");
  f.waiter.then([&] { f.waiter.nextPause = kTenMinutes; });
  f.waiter.passLimit = 0;
  EXPECT_THROW(f.run(StateId::CommandWait), ScriptEnded);
  EXPECT_TRUE(f.files.files.empty());
  EXPECT_EQ(f.serial.bytes(), kTimeoutSignOff + "ECHO OFF\rEAS OFF\r");
}

}  // namespace
}  // namespace vok::test
