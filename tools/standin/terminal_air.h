// SPDX-License-Identifier: GPL-3.0-or-later
// The air as a person on a terminal (nc, telnet) receives it: the station's text made
// readable, and short notes of the air's own about whose turn it is to send.
//
// How it works: the station ends its lines with a carriage return alone, which a
// terminal shows by writing the next line over the last. Each carriage return the
// station transmits is followed by a line feed here (a line feed the station sends
// right after it adds nothing). Half duplex leaves a person guessing when to type, so
// when the station keys down the remote is told it may send (kGoAhead), and when text
// the remote sent is lost because the station transmits (sent while it transmitted, or
// still on its way when it keyed up) the remote is told so (kLost), once a transmission.
// Lost line ends alone are not worth a note: the LF of a CR LF line end is often still
// on its way when the station, having read the line at its CR, keys up to answer. Both
// notes are marked "[air: ...]": they are the stand-in's, never the station's, and start
// on a line of their own.
//
// While a scripted visitor has the station (the demo's visit, the air open for the
// remote that follows it), a remote that connects is told so (kVisiting) and gets no
// go-ahead; the stand-in does not pass on what it sends (the visit would go wrong), and
// says so once a transmission (kNotPassed). When the visit ends the remote gets its go-ahead,
// at once if the station listens, else at the next key-down.
//
// RTTY carries no lower case: letters a remote types go on as capitals, and the remote
// is told so once (kCapitals). In a chat the turns follow the SysOp's line ends
// (chat_turns.h): the remote is told when its turn comes (kChatTurn).
//
// Raw mode, for tools that want the air exactly as transmitted, passes the station's
// bytes unchanged and adds nothing (nor folds what the remote sends). Pure: every call returns the
// bytes to send; nothing here fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vok::standin {

inline constexpr std::string_view kGoAhead = "[air: the station listens - your turn to send]";
inline constexpr std::string_view kLost =
    "[air: the station is transmitting - what you sent was lost; send it again after your "
    "turn comes]";
inline constexpr std::string_view kWait = "[air: the station is transmitting - wait for your turn]";
inline constexpr std::string_view kVisiting =
    "[air: the demo's scripted visitor has the station - watch it; your turn comes when it "
    "signs off]";
inline constexpr std::string_view kChatTurn =
    "[air: the SysOp ended a line - your turn to chat; the SysOp's next key takes the air "
    "back]";
inline constexpr std::string_view kCapitals =
    "[air: RTTY carries capital letters only - what you send goes as capitals]";
inline constexpr std::string_view kClosed =
    "[air: the stand-in has stopped and the air with it - end nc now (Ctrl-C)]";
inline constexpr std::string_view kNotPassed =
    "[air: not sent - the scripted visitor has the station; send it after your turn comes]";

class TerminalAir {
 public:
  explicit TerminalAir(bool raw) : raw_(raw) {}

  // A remote has just connected; `transmitting` is the station's state.
  std::string onConnect(bool transmitting) {
    lastWasCr_ = false;
    atLineStart_ = true;
    lostSaid_ = false;
    capitalsSaid_ = false;
    if (visiting_) return note(kVisiting);
    return note(transmitting ? kWait : kGoAhead);
  }

  // Text the station transmitted.
  std::string onAir(std::string_view text) {
    if (raw_) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
      if (c == '\n' && lastWasCr_) {
        lastWasCr_ = false;  // the line feed already went with the carriage return
        continue;
      }
      out += c;
      if (c == '\r') out += '\n';
      lastWasCr_ = c == '\r';
      atLineStart_ = c == '\r' || c == '\n';
    }
    return out;
  }

  // The station keyed up; `cut` is what of the remote's text it cut off (during a
  // visit, what it cut is the visitor's, not the remote's: no note).
  std::string onKeyUp(std::string_view cut) {
    lostSaid_ = false;
    return visiting_ ? std::string() : onLost(cut);
  }

  // The station keyed down: the remote may send.
  std::string onKeyDown() { return visiting_ ? std::string() : note(kGoAhead); }

  // The stand-in stops: the remote's last words before the air closes.
  std::string onClose() { return note(kClosed); }

  // The SysOp ended a line of the chat: the remote may send (chat_turns.h).
  std::string onChatTurn() {
    lostSaid_ = false;
    return visiting_ ? std::string() : note(kChatTurn);
  }

  // Text a remote on a terminal typed, as the air carries it: letters as capitals, for
  // RTTY has no lower case (a terminal's ".help" is the ".HELP" an RTTY station sends).
  // The first time a letter is folded, `said` gets a note that says so. Raw mode passes
  // the text as it is.
  std::string fromRemote(std::string_view text, std::string& said) {
    std::string out(text);
    if (raw_) return out;
    bool folded = false;
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
        folded = true;
      }
    }
    if (folded && !capitalsSaid_) {
      capitalsSaid_ = true;
      said = note(kCapitals);
    }
    return out;
  }

  // A scripted visitor has the station from now on.
  void startVisit() { visiting_ = true; }

  // The visit is over; `transmitting` is the station's state.
  std::string endVisit(bool transmitting) {
    visiting_ = false;
    return transmitting ? std::string() : note(kGoAhead);
  }

  // Text the remote sent was not passed on because a scripted visitor has the station.
  std::string onNotPassed(std::string_view text) {
    if (text.find_first_not_of("\r\n") == std::string_view::npos) return {};
    if (lostSaid_) return {};
    lostSaid_ = true;
    return note(kNotPassed);
  }

  // Text the remote sent was lost because the station transmits.
  std::string onLost(std::string_view text) {
    if (text.find_first_not_of("\r\n") == std::string_view::npos) return {};
    if (lostSaid_) return {};
    lostSaid_ = true;
    return note(kLost);
  }

 private:
  std::string note(std::string_view text) {
    if (raw_) return {};
    std::string out = atLineStart_ ? "" : "\r\n";
    out += text;
    out += "\r\n";
    atLineStart_ = true;
    return out;
  }

  bool raw_;
  bool lastWasCr_ = false;     // the last byte of the station's was a carriage return
  bool atLineStart_ = true;    // the remote's terminal stands at the start of a line
  bool lostSaid_ = false;      // the remote was told its text went nowhere, this transmission
  bool visiting_ = false;      // a scripted visitor has the station
  bool capitalsSaid_ = false;  // the remote was told its letters go as capitals
};

}  // namespace vok::standin
