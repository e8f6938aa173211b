// SPDX-License-Identifier: GPL-3.0-or-later
#include "standin/terminal_air.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "standin/chat_turns.h"

namespace vok::test {
namespace {

using standin::kGoAhead;
using standin::kLost;
using standin::kNotPassed;
using standin::kVisiting;
using standin::kWait;
using standin::TerminalAir;

// The notes hold no line end of their own, so the expected terminal text adds CR LF here, as the
// terminal view does.
std::string line(std::string_view note) { return std::string(note) + "\r\n"; }

// One call of the stand-in's on the terminal view; a case runs its calls in order.
using Call = std::function<std::string(TerminalAir&)>;
// The text is captured by value because the call runs later, inside run(), and twice for each
// case: once on a terminal view and once on a raw one. A reference to the parameter would dangle
// by then.
Call air(std::string text) {
  return [text](TerminalAir& a) { return a.onAir(text); };
}
// The argument is what the remote had typed when the key-up cut it off; an empty string stands for
// a key-up that cut nothing.
Call up(std::string cut) {
  return [cut](TerminalAir& a) { return a.onKeyUp(cut); };
}
Call down() {
  return [](TerminalAir& a) { return a.onKeyDown(); };
}
// The default holds visible characters, so losing it earns a note. A case passes a bare CR LF to
// show that losing an Enter alone earns none.
Call lost(std::string text = ".DIR\r\n") {
  return [text](TerminalAir& a) { return a.onLost(text); };
}
Call connect(bool transmitting) {
  return [transmitting](TerminalAir& a) { return a.onConnect(transmitting); };
}
// Starting a visit yields no text of its own, so an empty string is returned to fit Call and add
// nothing to the joined output.
Call visit() {
  return [](TerminalAir& a) {
    a.startVisit();
    return std::string();
  };
}
// With false the go-ahead comes out of this call; with true it is left for the next key-down.
Call endVisit(bool transmitting) {
  return [transmitting](TerminalAir& a) { return a.endVisit(transmitting); };
}
Call notPassed(std::string text = ".DIR\r\n") {
  return [text](TerminalAir& a) { return a.onNotPassed(text); };
}

// All calls act on the same object, so what one leaves behind, such as a CR just sent or a note
// already said, shapes the output of the next. Only the joined text is compared, not which call
// produced which part.
std::string run(TerminalAir& a, const std::vector<Call>& calls) {
  std::string out;
  for (const Call& call : calls) out += call(a);
  return out;
}

// What the remote receives for a run of the stand-in's calls, in terminal and raw form.
TEST(StandinTerminalAir, LinesReadOnATerminalAndTheAirSaysWhoseTurnItIs) {
  // In each case the raw text is just the air() pieces joined unchanged: a raw view gets no notes
  // and no added LF.
  struct Case {
    std::string name;
    std::vector<Call> calls;
    std::string terminal;
    std::string raw;
  };
  // To trace the note between CR and its LF: "a\r" goes out as "a\r\n", the lost note follows on
  // its own line, and then "\nb" gives only "b", because the LF was already supplied. Passing it
  // on would leave an empty line after the note.
  const std::vector<Case> cases = {
      {"CR gains an LF",
       {air("Next?\r\rDe K1A\r")},
       "Next?\r\n\r\nDe K1A\r\n",
       "Next?\r\rDe K1A\r"},
      {"CR LF stays one line end",
       {air("DEMO\r\n\r\n1 File(s)\r\n")},
       "DEMO\r\n\r\n1 File(s)\r\n",
       "DEMO\r\n\r\n1 File(s)\r\n"},
      {"CR and its LF split between two writes",
       {air("a\r"), air("\nb\n")},
       "a\r\nb\n",
       "a\r\nb\n"},
      {"LF alone passes", {air("x\ny")}, "x\ny", "x\ny"},
      {"connect while receiving", {connect(false)}, line(kGoAhead), ""},
      {"connect while transmitting", {connect(true)}, line(kWait), ""},
      {"go-ahead on a line of its own",
       {air("Next?"), down()},
       "Next?\r\n" + line(kGoAhead),
       "Next?"},
      {"go-ahead after a line end adds no empty line",
       {air("Next?\r"), down()},
       "Next?\r\n" + line(kGoAhead),
       "Next?\r"},
      {"lost said once in a transmission",
       {up(""), air("Comm"), lost(), air("ands\r"), lost(), down()},
       "Comm\r\n" + line(kLost) + "ands\r\n" + line(kGoAhead),
       "Commands\r"},
      {"lost said again in the next transmission",
       {up(""), lost(), down(), up(""), lost(), down()},
       line(kLost) + line(kGoAhead) + line(kLost) + line(kGoAhead),
       ""},
      {"text cut by the key-up is lost text",
       {up(".DIR\r"), lost(), air("\r::: De")},
       line(kLost) + "\r\n::: De",
       "\r::: De"},
      {"a key-up that cut nothing says nothing", {up("")}, "", ""},
      {"a key-up that cut only the LF of a line end says nothing",
       {air("Next?\r"), down(), up("\n"), air("\r::: De")},
       "Next?\r\n" + line(kGoAhead) + "\r\n::: De",
       "Next?\r\r::: De"},
      {"an Enter alone sent while transmitting says nothing",
       {up(""), lost("\r\n"), down()},
       line(kGoAhead),
       ""},
      {"a note between CR and its LF leaves that LF out",
       {air("a\r"), lost(), air("\nb")},
       "a\r\n" + line(kLost) + "b",
       "a\r\nb"},
      {"a new remote starts at a line start",
       {air("half"), connect(false), air("\r")},
       "half" + line(kGoAhead) + "\r\n",
       "half\r"},
      {"during a visit: connecting says so, key-downs give no turn, the visitor's cut text is "
       "not the remote's",
       {visit(), connect(false), up(".DIR\r"), air("Next?\r"), down()},
       line(kVisiting) + "Next?\r\n",
       "Next?\r"},
      {"during a visit: text not passed on, said once a transmission",
       {visit(), connect(false), notPassed(), notPassed(), up(""), notPassed(), notPassed("\r\n"),
        down()},
       line(kVisiting) + line(kNotPassed) + line(kNotPassed),
       ""},
      {"the visit's end while the station listens gives the turn at once",
       {visit(), connect(false), endVisit(false), up(""), lost()},
       line(kVisiting) + line(kGoAhead) + line(kLost),
       ""},
      {"the visit's end while the station transmits gives the turn at the key-down",
       {visit(), connect(false), up(""), endVisit(true), air("Off\r"), down()},
       line(kVisiting) + "Off\r\n" + line(kGoAhead),
       "Off\r"},
  };
  // Both views are built afresh for each case, so no line position or said-once state carries over
  // from the case before.
  for (const Case& c : cases) {
    TerminalAir terminal(false);
    EXPECT_EQ(run(terminal, c.calls), c.terminal) << c.name;
    TerminalAir raw(true);
    EXPECT_EQ(run(raw, c.calls), c.raw) << c.name << " (raw)";
  }
}

TEST(StandinTerminalAir, NotesAreMarkedAsTheAirsOwn) {
  // The prefix lets a remote tell these notes from the station's own text. A CR or LF inside one
  // would split it and leave a second line without the mark.
  for (std::string_view note : {kGoAhead, kLost, kWait, kVisiting, kNotPassed}) {
    EXPECT_TRUE(note.starts_with("[air: ")) << note;
    EXPECT_TRUE(note.ends_with("]")) << note;
    EXPECT_EQ(note.find_first_of("\r\n"), std::string_view::npos) << note;
  }
}

}  // namespace
}  // namespace vok::test

namespace vok::standin {
namespace {

TEST(StandinTerminalAir, LettersFromATerminalGoAsCapitalsSaidOnce) {
  TerminalAir air(false);
  std::string note;
  // The returned string is what goes on to the station; the note, handed back through the second
  // argument, is meant for the remote.
  EXPECT_EQ(air.fromRemote(".help 73\r\n", note), ".HELP 73\r\n");
  EXPECT_EQ(note, std::string(kCapitals) + "\r\n");
  // Cleared so that the empty note checked below proves the second call said nothing, rather than
  // showing what the first one left.
  note.clear();
  EXPECT_EQ(air.fromRemote("vokall\r\n", note), "VOKALL\r\n");
  EXPECT_EQ(note, "");  // once
  TerminalAir raw(true);
  EXPECT_EQ(raw.fromRemote(".help\r\n", note), ".help\r\n");
  EXPECT_EQ(note, "");
}

// The chat's turns: each line end of the SysOp's hands the turn to the remote, the next
// key takes it back; a refused page, and a reply that is no page, give no turn.
TEST(StandinChatTurns, FollowTheSysOpsLineEndsOnceTheChatHasBegun) {
  // One fixed instant serves every call, since this test looks at who has the turn and not at when
  // the remote is told.
  const ChatTurns::TimePoint t{};
  ChatTurns chat;
  // Both lines end in CR, yet neither gives a turn: they are the page itself, not the SysOp's
  // typing.
  EXPECT_FALSE(chat.onAir("== QRX Please\r== Paging Hiram\r", t));
  EXPECT_FALSE(chat.remoteTurn());  // the page waits: no chat yet
  EXPECT_FALSE(chat.onAir("Hel", t));
  EXPECT_FALSE(chat.remoteTurn());
  // onAir() returns true only for the piece that hands over the turn, while remoteTurn() keeps the
  // state. The LF below therefore returns false although the turn is still the remote's.
  EXPECT_TRUE(chat.onAir("lo\r", t));
  EXPECT_TRUE(chat.remoteTurn());
  EXPECT_FALSE(chat.onAir("\n", t));  // still the remote's
  EXPECT_TRUE(chat.remoteTurn());
  EXPECT_FALSE(chat.onAir("a", t));
  EXPECT_FALSE(chat.remoteTurn());
  chat.reset();  // the key-down after the chat
  // After the reset, line ends are ordinary station output again and hand over nothing.
  EXPECT_FALSE(chat.onAir("line one\rline two\r", t));
  EXPECT_FALSE(chat.remoteTurn());

  ChatTurns refused;
  refused.onAir("== Paging Hiram\r", t);
  EXPECT_FALSE(
      refused.onAir("== Sorry, Hiram did not answer.  Try later or .WRITE a Message.\r", t));
  // The prompt after the refusal has line ends too; they would pass for the SysOp's if the refusal
  // had not closed the page.
  EXPECT_FALSE(refused.onAir("\r\rDe W1AW VOK: Next?\r", t));
  EXPECT_FALSE(refused.remoteTurn());
}

// The remote is told of its turn once the SysOp has paused after a line end; the prompt
// that follows a Ctrl-A (its lines paced two ticks apart, the key-down a second after)
// ends the chat without a word of a turn.
TEST(StandinChatTurns, TheRemoteIsToldOnlyWhenTheSysOpPauses) {
  using std::chrono::milliseconds;
  const ChatTurns::TimePoint t{};
  ChatTurns chat;
  chat.onAir("== Paging Hiram\r", t);
  chat.onAir("Hello\r", t);
  EXPECT_TRUE(chat.remoteTurn());
  // The deadline counts from the line end and is inclusive: one millisecond before it nothing is
  // told, exactly on it the remote is.
  EXPECT_EQ(chat.tellAt(), t + kTurnSettles);
  EXPECT_FALSE(chat.tellNow(t + kTurnSettles - milliseconds(1)));
  EXPECT_TRUE(chat.tellNow(t + kTurnSettles));
  // Telling uses up the deadline, so tellAt() is empty afterwards and a later poll stays silent.
  EXPECT_FALSE(chat.tellNow(t + kTurnSettles * 2));  // once
  EXPECT_EQ(chat.tellAt(), std::nullopt);

  // "Thanks", then Ctrl-A: the prompt, then the key-down.
  chat.onAir("Thanks", t + milliseconds(5000));
  ChatTurns::TimePoint at = t + milliseconds(6000);
  // The pieces go out at 6000, 6110, 6220, 6330, 6440 and 6550 ms. Each poll falls at the moment
  // the next piece is due, the longest silence between two of them.
  for (const std::string_view piece : {"\r", "\r", "D", "e", " W1AW VOK: Next?", "\r"}) {
    chat.onAir(piece, at);
    EXPECT_FALSE(chat.tellNow(at + milliseconds(110))) << piece;
    at += milliseconds(110);
  }
  // The loop leaves the time at 6660 ms, so this poll is at 7660 ms, 1110 ms after the last CR. A
  // settling time shorter than that gap could announce a turn just before the key-down.
  EXPECT_FALSE(chat.tellNow(at + milliseconds(1000)));
  chat.reset();  // the key-down
  // Polled long after any pause would have settled, to show that the reset drops a waiting turn
  // instead of delaying it.
  EXPECT_FALSE(chat.tellNow(at + milliseconds(10000)));
  EXPECT_EQ(chat.tellAt(), std::nullopt);
}

}  // namespace
}  // namespace vok::standin
