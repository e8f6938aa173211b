// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/station_feed.h"

#include <utility>
#include <vector>

#include "base/glyphs.h"

namespace vok {
namespace {

constexpr std::size_t kRecentScreen = 400;  // records: a few screens' worth

// The event of a log line "<time> <event>".
std::string eventOf(const std::string& line) {
  // Everything after the first space, so "2026-12-22T19:31:00Z logon remote" gives "logon remote";
  // a line with no space gives an empty event, which matches no prefix.
  const auto space = line.find(' ');
  return space == std::string::npos ? std::string() : line.substr(space + 1);
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

const char* publishedState(StateId state) {
  switch (state) {
    case StateId::StartUp:
      return "start";
    case StateId::IdleScreen:
    case StateId::IdleReset:
    case StateId::Monitor:
    case StateId::Identify:
      return "idle";
    case StateId::ExitScreen:
      return "stopping";
    case StateId::PageWait:
      return "page";
    case StateId::Chat:
      return "chat";
    case StateId::Login:
    case StateId::PromptStep:
    case StateId::PromptKeyDown:
    case StateId::CommandWait:
    case StateId::TimeoutSignOff:
      return "session";
    case StateId::Upload:
    case StateId::RefusedUpload:
      return "upload";
    case StateId::LineWait:
      return "line lost";
    case StateId::SessionEnd:
    case StateId::CallerDropped:
      return "session";
    case StateId::End:
      // End leaves the switch for the final return; without a default label, a compiler can warn
      // when a new StateId has no name here.
      break;
  }
  return "stopped";
}

StationFeed::StationFeed(Publisher& publisher, std::string since)
    : publisher_(publisher), since_(std::move(since)) {
  // The publisher keeps this callback, which reads the feed's members through `this`, so the feed
  // must still exist at every later publish. It runs inside publish(), after send() has raised
  // seq_: if record 7 brings a reader in, the hello and the replayed records all carry 7, then
  // live record 7 follows.
  publisher_.setGreeting([this] {
    std::vector<std::string> records;
    records.push_back(
        "{\"seq\":" + std::to_string(seq_) + ",\"type\":\"hello\",\"since\":" + jsonString(since_) +
        ",\"state\":" + jsonString(state_) + ",\"air\":\"" + (onAir_ ? "on" : "off") + "\"}");
    for (const std::string& body : recent_)
      records.push_back("{\"seq\":" + std::to_string(seq_) + "," + body + "}");
    return records;
  });
}

void StationFeed::send(const std::string& body, bool keep) {
  // Published before it is kept: a reader taken in by this very call would otherwise get the
  // record twice, in the greeting and live.
  publisher_.publish("{\"seq\":" + std::to_string(++seq_) + "," + body + "}");
  if (!keep) return;
  recent_.push_back(body);
  if (recent_.size() > kRecentScreen) recent_.pop_front();
}

void StationFeed::screen(const char* op, const std::string& stationBytes) {
  // Only an empty print is dropped; an empty "line" still ends a line, and "clear" always comes
  // with empty text.
  if (stationBytes.empty() && std::string(op) == "print") return;  // shows nothing
  std::string text = toDisplay(stationBytes, lastWasCR_);
  if (std::string(op) == "line") {
    text += "\r\n";
    // The text now ends in LF, so the next call must not start as if a CR had just gone out.
    lastWasCR_ = false;
  }
  // Emptied before the send, so the clear record itself becomes the first one a new reader is
  // replayed.
  if (std::string(op) == "clear") recent_.clear();
  send("\"type\":\"screen\",\"op\":\"" + std::string(op) + "\",\"text\":" + jsonString(text), true);
}

void StationFeed::setState(const std::string& name) {
  // Several station states share a name, so going from IdleScreen to Monitor publishes nothing.
  if (name == state_) return;
  state_ = name;
  send("\"type\":\"state\",\"state\":" + jsonString(name), false);
}

void StationFeed::entered(StateId state) {
  const std::string name = publishedState(state);
  // Back from a lost line: said once, before the state it goes on at.
  if (state_ == "line lost" && name != "line lost") setState("line back");
  setState(name);
}

void StationFeed::air(bool onAir, const std::string& by) {
  // Set before the send, so a reader greeted during it already sees the new value.
  onAir_ = onAir;
  send(std::string("\"type\":\"air\",\"air\":\"") + (onAir ? "on" : "off") +
           "\",\"by\":" + jsonString(by),
       false);
}

void StationFeed::logged(const std::string& line) {
  send("\"type\":\"log\",\"line\":" + jsonString(line), false);
  const std::string event = eventOf(line);
  // 12 is the length of "COMMAND .TAL", so "command .talk" is cut and raised to exactly that.
  std::string command = event.substr(0, 12);  // commands are recognised in any case
  for (char& c : command)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The page call sounds before the page wait begins: the page begins with its command.
  if (startsWith(command, "COMMAND .TAL")) setState("page");
}

void PublishedScreen::clear() {
  inner_.clear();
  feed_.screen("clear", "");
}

void PublishedScreen::print(const std::string& text) {
  inner_.print(text);
  feed_.screen("print", text);
}

void PublishedScreen::printLine(const std::string& text) {
  inner_.printLine(text);
  feed_.screen("line", text);
}

bool PublishedLog::append(const std::string& line, std::string& why) {
  // Published first, so readers get the event even when the inner log fails; the result is the
  // inner log's alone.
  feed_.logged(line);
  return inner_ == nullptr || inner_->append(line, why);
}

}  // namespace vok
