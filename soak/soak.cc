// SPDX-License-Identifier: GPL-3.0-or-later
// A soak of the real station through the controller stand-in: thousands of random
// sessions from the air at sped-up time, each checked against a model of what its
// commands should have done to the message directory.
//
// Usage: vok_soak [sessions [seed [speed]]]
//   sessions  how many logons to run (default 2000)
//   seed      of the random choices (default 1), so a divergence can be run again
//   speed     how many times faster than real time the station's clock runs (default 100)
//
// A session logs on, sends one to four random commands and logs out: uploads of a few
// lines ended by .END or .ABORT to one of a few names (in any case), reads, deletes,
// listings, refused uploads to illegal names, invalid commands, and noise (lines that
// are no command, before the logon and between commands). After every session the
// message files in the station directory must equal the model, byte for byte, a read
// must have sent the model's text, and the station must answer the next logon. The
// station's resident memory is sampled after every session and must stay flat: from the
// tenth session on (the allocator settled) it may not rise more than kMemorySlackKib
// above what it was then.
//
// Prints progress every 100 sessions and a summary: sessions run, divergences, and
// memory at the start, the largest and at the end. Exits 1 at the first divergence
// (after printing what differed), when the station stops answering, or when its memory
// grows.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "options/option_parser.h"
#include "support/e2e.h"
#include "support/e2e_standin.h"

namespace {

using std::chrono::seconds;
using vok::test::StandinRun;
using vok::test::StationRun;

const seconds kReply{60};
constexpr std::uint64_t kMaxMessage = 64 * 1024;  // the station's default size limit
// A session that kept 512 bytes would pass this within the 2000 sessions of a soak.
constexpr long kMemorySlackKib = 1024;
constexpr int kSettledAfter = 10;  // sessions before the memory baseline is taken

struct Soak {
  StationRun& st;
  StandinRun& sa;
  std::mt19937 random;
  std::map<std::string, std::string> model;  // message name (upper case) -> content
  std::string failure;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

  std::string name() {
    static const char* const kNames[] = {"NOTE", "note", "Sked", "WX1", "QSL2025", "A"};
    return kNames[pick(6)];
  }

  static std::string upper(std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  }

  std::string textLine() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789,.?/-";
    std::string line;
    const int n = pick(40);
    for (int i = 0; i < n; ++i) line += kChars[pick(static_cast<int>(sizeof kChars - 1))];
    if (!line.empty() && line[0] == '.') line[0] = 'x';
    return line;
  }

  bool fail(const std::string& what) {
    failure = what;
    return false;
  }

  // Sends a command line and waits for the reply's key-down (or, for a command that
  // answers unkeyed, the prompt line as a command to the controller).
  // A keyed reply that ends at the prompt is also awaited on the air, so what the remote
  // heard of it is all there (heardUpToCursor).
  bool command(const std::string& line, const std::string& endMark = "key-down: receiving",
               bool prompt = true) {
    sa.sendAir(line);
    if (!sa.awaitErr(endMark, kReply)) return fail("no reply to " + line + "\n" + sa.report());
    if (prompt && endMark == "key-down: receiving" && !sa.awaitHeard("Next?\r", kReply))
      return fail("no prompt heard after " + line + "\n" + sa.report());
    return true;
  }

  bool upload() {
    const std::string n = name();
    const std::string key = upper(n);
    const int lines = 1 + pick(5);
    const bool abort = pick(5) == 0;
    std::string text;
    std::string stored = model.count(key) ? model[key] : std::string();
    const bool existed = model.count(key) != 0;
    bool refused = false;
    for (int i = 0; i < lines; ++i) {
      const std::string l = textLine();
      text += l + "\r\n";
      if (!refused && stored.size() + l.size() + 2 > kMaxMessage) refused = true;
      if (!refused) stored += l + "\r\n";
    }
    const std::size_t from = sa.heardCursor();
    if (!command(".WRITE " + n + "\r\n" + text + (abort ? ".ABORT\r\n" : ".END\r\n"),
                 abort && !refused ? "command \"De W1AW VOK: Next?\"" : "key-down: receiving"))
      return false;
    const std::string heard = sa.heardUpToCursor(from);
    if (refused) {
      if (heard.find("is too long") == std::string::npos) return fail("no size-limit reply");
      model[key] = stored;
    } else if (abort) {
      if (existed)
        model[key] = model[key];  // as it was
      else
        model.erase(key);
    } else {
      if (heard.find("== Message " + n + " has been saved to disk") == std::string::npos)
        return fail("no saved reply for " + n + ":\n" + vok::test::visible(heard));
      model[key] = stored;
    }
    return true;
  }

  bool read() {
    const std::string n = name();
    const std::size_t from = sa.heardCursor();
    if (!command(".READ " + n + "\r\n")) return false;
    const std::string heard = sa.heardUpToCursor(from);
    const auto it = model.find(upper(n));
    const std::string expected =
        it == model.end() ? "== " + n + " was not found on disk\r" : it->second;
    if (heard.find(":::\r\r\r" + expected) == std::string::npos)
      return fail(".READ " + n + " sent\n" + vok::test::visible(heard) + "\ninstead of\n" +
                  vok::test::visible(expected));
    return true;
  }

  bool remove() {
    const std::string n = name();
    const std::size_t from = sa.heardCursor();
    if (!command(".DELETE " + n + "\r\n")) return false;
    const std::string heard = sa.heardUpToCursor(from);
    const bool had = model.erase(upper(n)) != 0;
    const std::string expected = had ? " was deleted from disk" : " was not found on disk";
    if (heard.find("== " + n + expected) == std::string::npos)
      return fail(".DELETE " + n + ": " + vok::test::visible(heard));
    return true;
  }

  bool oneCommand() {
    switch (pick(10)) {
      case 0:
      case 1:
      case 2:
        return upload();
      case 3:
      case 4:
        return read();
      case 5:
        return remove();
      case 6:
        return command(".DIR\r\n");
      case 7:
        return command(".WRITE " + name() + ".TXT\r\n" + textLine() + "\r\n.END\r\n");
      case 8:
        return command(".XYZ" + std::to_string(pick(100)) + "\r\n");
      default:
        sa.sendAir(textLine() + "\r\n");  // noise: not a command, no reply
        return true;
    }
  }

  bool sameDirectory() {
    std::map<std::string, std::string> disk;
    for (const auto& e : std::filesystem::directory_iterator(st.dir())) {
      const std::string n = e.path().filename().string();
      if (!e.is_regular_file() || n.find('.') != std::string::npos) continue;
      std::ifstream in(e.path(), std::ios::binary);
      disk[n] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (disk == model) return true;
    std::string diff;
    for (const auto& [n, c] : model)
      if (!disk.count(n) || disk[n] != c)
        diff += "  " + n + ": model " + std::to_string(c.size()) + " bytes, disk " +
                (disk.count(n) ? std::to_string(disk[n].size()) : std::string("missing")) + "\n";
    for (const auto& [n, c] : disk)
      if (!model.count(n)) diff += "  " + n + ": on disk only\n";
    return fail("the message directory differs from the model:\n" + diff);
  }

  bool session() {
    if (pick(3) == 0) sa.sendAir(textLine() + "\r\n");  // noise at the idle monitor
    if (!command("VOK1AW\r\n")) return false;
    const int commands = 1 + pick(4);
    for (int i = 0; i < commands; ++i)
      if (!oneCommand()) return false;
    if (!command(".EXIT\r\n", "key-down: receiving", false)) return false;
    if (!sa.awaitErr("command \"EAS OFF\"", kReply)) return fail("not back at the idle monitor");
    return sameDirectory();
  }
};

}  // namespace

// The number in `text`, a whole number from `least` up, or -1 when it is anything else.
long wholeNumber(const char* text, long least) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < least) return -1;
  return n;
}

int main(int argc, char** argv) {
  std::vector<std::string> numbers;
  vok::options::Parser parser;
  parser.operands([&numbers](const std::string& n) { numbers.push_back(n); });
  const std::string usage =
      "usage: vok_soak [SESSIONS [SEED [SPEED]]]\n"
      "  SESSIONS  random sessions to run, 1 to 100000000 (default 2000)\n"
      "  SEED      the random seed, 0 to 4294967295 (default 1)\n"
      "  SPEED     how many times faster the station's clock runs, 1 to 100000 "
      "(default 100)\n";
  vok::options::parseOrExit(parser, argc, argv, "vok_soak", usage);
  const auto given = [&numbers](std::size_t i, long least, long fallback) {
    return i < numbers.size() ? wholeNumber(numbers[i].c_str(), least) : fallback;
  };
  const long sessionsGiven = given(0, 1, 2000);
  const long seedGiven = given(1, 0, 1);
  const long speedGiven = given(2, 1, 100);
  if (numbers.size() > 3 || sessionsGiven < 0 || sessionsGiven > 100000000L || seedGiven < 0 ||
      seedGiven > 4294967295L || speedGiven < 0 || speedGiven > 100000L) {
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  const int sessions = static_cast<int>(sessionsGiven);
  const unsigned seed = static_cast<unsigned>(seedGiven);
  const int speed = static_cast<int>(speedGiven);

  StationRun st;
  StandinRun sa(st);
  sa.writeStationConfig();
  if (!sa.start({"--air-port", "0", "--rate", "0", "--raw-air", "--verbose"}) || !sa.connectAir()) {
    std::fprintf(stderr, "soak: the stand-in did not start\n%s\n", sa.report().c_str());
    return 1;
  }
  st.setTimeSpeed(speed);
  if (!st.start(VOK_BINARY, true) || !st.awaitConsole("Press Any Key...")) {
    std::fprintf(stderr, "soak: the station did not start\n%s\n", st.report().c_str());
    return 1;
  }
  st.typeKeys(" ");
  if (!sa.awaitErr("command \"EAS OFF\"", kReply)) {
    std::fprintf(stderr, "soak: no idle monitor\n%s\n", sa.report().c_str());
    return 1;
  }

  Soak soak{st, sa, std::mt19937(seed), {}, {}};
  const auto began = std::chrono::steady_clock::now();
  const long firstKib = st.residentKib();
  long largestKib = firstKib;
  long lastKib = firstKib;
  long settledKib = firstKib;
  int done = 0;
  int divergences = 0;
  for (; done < sessions; ++done) {
    if (!soak.session()) {
      ++divergences;
      std::printf("soak: session %d of seed %u diverged: %s\n", done + 1, seed,
                  soak.failure.c_str());
      break;
    }
    lastKib = st.residentKib();
    if (lastKib > largestKib) largestKib = lastKib;
    if (done + 1 == kSettledAfter) settledKib = lastKib;
    if (done + 1 > kSettledAfter && lastKib > settledKib + kMemorySlackKib) {
      std::printf(
          "soak: session %d of seed %u: resident memory grew from %ld KiB (session %d) "
          "to %ld KiB\n",
          done + 1, seed, settledKib, kSettledAfter, lastKib);
      break;
    }
    if ((done + 1) % 100 == 0) {
      std::printf("soak: %d sessions, resident %ld KiB, %zu messages\n", done + 1, lastKib,
                  soak.model.size());
      std::fflush(stdout);
    }
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf(
      "soak: %d of %d sessions passed (seed %u, speed x%d) in %.0f s; divergences: %d; "
      "resident memory %ld KiB at the start, %ld KiB after session %d, largest %ld KiB, "
      "%ld KiB at the end\n",
      done, sessions, seed, speed, secs, divergences, firstKib, settledKib, kSettledAfter,
      largestKib, lastKib);
  st.typeKeys("\x05");
  st.awaitExit(seconds(20));
  return done == sessions ? 0 : 1;
}
