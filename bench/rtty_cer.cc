// SPDX-License-Identifier: GPL-3.0-or-later
// The RTTY receiver's figures on the HF channel of channel.h, each row beside minimodem
// decoding the same audio (where it is installed): the character error rate of a
// 2000-character text in white noise, fading, mistuned, with one tone faded and beside
// another station; false characters on ten minutes of noise alone; logons (each a carrier
// of its own after noise alone) copied whole; the receiver's CPU. The caller is our
// modulator, its audio through the channel and 16-bit samples as the audio link has it.
// Time is simulated: the rows run side by side, each as fast as a core goes. Then the
// real vok232-soundctl receiving a remote terminal through the real audio link, in real
// time for --cpu-seconds (0 skips it).
//
//   build/rtty_cer [--rate 8000|48000] [--seed N] [--cpu-seconds S] [--quick]
//                  [--transcripts DIR]
// --transcripts writes what each decoder printed on each row into DIR (ROW.ours.txt,
// ROW.minimodem.txt), so that two builds of the receiver can be compared character for
// character.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controller/program.h"
#include "options/option_parser.h"
#include "rtty/channel.h"
#include "rtty/ita2.h"
#include "rtty/link.h"
#include "rtty/modulator.h"
#include "rtty/receiver.h"
#include "rtty/wav.h"
#include "support/harness_io.h"

namespace {

using namespace vok::rtty;

// A text of 2000 characters as a mailbox carries it: words, figures, punctuation and
// line ends, upper case as ITA2 has it.
std::string sampleText(std::uint64_t seed) {
  const char* words[] = {"THE", "QUICK",  "BROWN", "FOX",   "JUMPS",  "OVER", "LAZY", "DOG",
                         "CQ",  "DE",     "RST",   "599",   "73",     "QTH",  "NAME", "RIG",
                         "ANT", "14.080", "MHZ",   "1200Z", "(QSL?)", "TNX",  "FER",  "CALL",
                         "-",   "5/9",    "OK,",   "BK",    "K."};
  std::mt19937_64 random(seed);
  std::string text;
  std::size_t line = 0;
  while (text.size() < 2000) {
    const std::string w = words[random() % (sizeof words / sizeof *words)];
    if (line + w.size() > 60) {
      text += "\r\n";
      line = 0;
    } else if (line > 0) {
      text += ' ';
      ++line;
    }
    text += w;
    line += w.size();
  }
  text.resize(2000);
  return text;
}

std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The audio gain of the link (what is heard of what is sent), as link.h has it.
constexpr double kGain = LinkMixer::kLinkGain;

// A tone dip: a peaking filter 20 dB down on one frequency, narrow enough to leave a
// tone 170 Hz away as it is (one tone of a pair faded while the other holds).
class Dip {
 public:
  Dip(double hz, double db, int rate) {
    const double a = std::pow(10.0, db / 40), w = 2 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2 * 40.0);
    const double a0 = 1 + alpha / a;
    b_[0] = (1 + alpha * a) / a0;
    b_[1] = -2 * std::cos(w) / a0;
    b_[2] = (1 - alpha * a) / a0;
    a_[0] = -2 * std::cos(w) / a0;
    a_[1] = (1 - alpha / a) / a0;
  }
  void process(float* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const double y = b_[0] * x[i] + s_[0];
      s_[0] = b_[1] * x[i] - a_[0] * y + s_[1];
      s_[1] = b_[2] * x[i] - a_[1] * y;
      x[i] = static_cast<float>(y);
    }
  }

 private:
  double b_[3], a_[2], s_[2] = {0, 0};
};

// What a row sends: a text (one carrier), noise alone, or logons (a carrier each,
// after noise alone, the caller off frequency by `logonOffsets` in turn).
struct Row {
  std::string name, goal;
  ChannelOptions channel;
  enum Kind { text, noise, logons } kind = text;
  double seconds = 0;  // noise alone
  int count = 0;       // logons
  std::vector<double> logonOffsets = {0};
  std::optional<double> dipDb;  // the space tone this far below the mark
  bool search = false;          // minimodem with its carrier search (-a)
};

struct Outcome {
  std::string ours, theirs;
  double receiverCpu = 0, audioSeconds = 0;
};

double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Lines of `text` that are exactly `word` (CR, LF and CR LF end lines).
int wholeLines(const std::string& text, const std::string& word) {
  int n = 0;
  std::string line;
  for (char c : text + "\n") {
    if (c == '\r' || c == '\n') {
      if (line == word) ++n;
      line.clear();
    } else {
      line += c;
    }
  }
  return n;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool haveMinimodem() { return std::system("command -v minimodem >/dev/null 2>&1") == 0; }

// Minimodem's copy of the WAV at `path`.
std::string minimodem(const ModemOptions& o, const std::string& path, bool search) {
  char baud[16];
  std::snprintf(baud, sizeof baud, "%g", o.baud);
  std::ostringstream command;
  command << "minimodem --rx -q " << baud << " --baudot --stopbits " << o.stopBits << " -M "
          << o.markTone() << " -S " << o.spaceTone() << " -R " << o.sampleRate
          << (search ? " -a" : "") << " -f '" << path << "' > '" << path << ".txt' 2>/dev/null";
  if (std::system(command.str().c_str()) != 0) return "(minimodem failed)";
  return readFile(path + ".txt");
}

// Runs a row: the caller's audio through the channel and 16-bit samples, heard by our
// receiver as it comes, and written to a WAV for minimodem.
Outcome runRow(const ModemOptions& o, const Row& row, const std::string& text, std::uint64_t seed,
               const std::string& dir, bool withMinimodem) {
  Outcome out;
  Channel channel(row.channel, o.sampleRate, o.level * kGain, o, seed);
  std::optional<Dip> dip;
  if (row.dipDb) dip.emplace(o.spaceTone(), *row.dipDb, o.sampleRate);
  Receiver receiver(o);
  std::mt19937_64 random(seed + 5);
  const auto n = static_cast<std::size_t>(o.sampleRate / 50);
  std::vector<float> block(n);
  Wav wav;
  wav.sampleRate = o.sampleRate;
  std::size_t silence = static_cast<std::size_t>(o.sampleRate);  // before the first carrier
  int logonsLeft = row.kind == Row::logons ? row.count : 0;
  std::unique_ptr<Modulator> caller;
  auto startCaller = [&](double offset, const std::string& what) {
    ModemOptions c = o;
    c.mark += offset;
    caller = std::make_unique<Modulator>(c);
    Ita2Encoder encoder(o.figures);
    caller->keyUp();
    for (std::uint8_t code : encoder.encode(what)) caller->send(code);
    caller->keyDown();
  };
  bool sentText = false;
  const auto total = static_cast<std::size_t>(row.seconds * o.sampleRate);
  for (std::size_t done = 0;; done += n) {
    if (row.kind == Row::noise && done >= total) break;
    std::fill(block.begin(), block.end(), 0.0f);
    if (silence > 0) {
      silence -= std::min(silence, n);
    } else if (caller && !caller->idle()) {
      caller->generate(block.data(), n);
      for (float& s : block) s = static_cast<float>(s * kGain);
      if (caller->idle()) {
        caller.reset();
        // Noise alone between carriers: 1 to 2 s.
        silence = static_cast<std::size_t>((1.0 + static_cast<double>(random() % 1000) / 1000) *
                                           o.sampleRate);
      }
    } else if (row.kind == Row::text && !sentText) {
      startCaller(0, text);
      sentText = true;
    } else if (row.kind == Row::logons && logonsLeft > 0) {
      const double offset =
          row.logonOffsets[static_cast<std::size_t>(logonsLeft) % row.logonOffsets.size()];
      startCaller(offset, "VOKALL\r\n");
      --logonsLeft;
    } else if (row.kind != Row::noise) {
      break;  // the last carrier and a second or more of noise after it
    }
    if (dip) dip->process(block.data(), n);
    channel.process(block.data(), n);
    for (float& s : block) s = fromPcm(toPcm(s));
    const double before = threadCpu();
    out.ours += receiver.hear(block.data(), n, false);
    out.receiverCpu += threadCpu() - before;
    if (withMinimodem) wav.samples.insert(wav.samples.end(), block.begin(), block.end());
    out.audioSeconds += static_cast<double>(n) / o.sampleRate;
  }
  if (withMinimodem) {
    const std::string path = dir + "/" + std::to_string(seed) + ".wav";
    writeWav(path, wav);
    wav.samples = {};
    out.theirs = minimodem(o, path, row.search);
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".txt");
  }
  return out;
}

// A row's figure from what was printed.
std::string figure(const Row& row, const std::string& text, const std::string& printed) {
  char cell[64];
  if (row.kind == Row::text) {
    const double cer =
        100.0 * static_cast<double>(editDistance(text, printed)) / static_cast<double>(text.size());
    std::snprintf(cell, sizeof cell, "%.2f %%", cer);
  } else if (row.kind == Row::noise) {
    std::size_t shown = 0;
    for (char c : printed) shown += c != '\r' && c != '\n' ? 1 : 0;
    std::snprintf(cell, sizeof cell, "%zu false", shown);
  } else {
    std::snprintf(cell, sizeof cell, "%d/%d", wholeLines(printed, "VOKALL"), row.count);
  }
  return cell;
}

// Runs a program with its stdin on a pipe (returned in `in` when asked for) and its
// stdout and stderr to /dev/null.
pid_t run(const std::vector<std::string>& words, int* in = nullptr) {
  int pipeFds[2] = {-1, -1};
  if (in && pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (in) {
      dup2(pipeFds[0], STDIN_FILENO);
      close(pipeFds[1]);
    }
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (in) {
    close(pipeFds[0]);
    *in = pipeFds[1];
  }
  return pid;
}

// CPU seconds a process has used, from /proc.
double processCpu(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void stop(pid_t pid) {
  if (pid > 0) vok::test::killAndReap(pid, SIGTERM);
}

// The real controller receiving the remote terminal's text over the real link.
void controllerCpu(const ModemOptions& o, double seconds) {
  const std::string dir = vok::test::makeScratchDir("vok-rtty-bench");
  const std::string air = dir + "/air", port = dir + "/port", rate = std::to_string(o.sampleRate);
  const pid_t link = run({VOK_AUDIOLINK, "--socket", air, "--sample-rate", rate, "--snr", "0"});
  for (int i = 0; i < 100 && !std::filesystem::exists(air); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const pid_t controller =
      run({VOK_SOUNDCTL, "--link", port, "--audio-link", air, "--sample-rate", rate});
  for (int i = 0; i < 100 && !std::filesystem::exists(port); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int keys = -1;
  const pid_t terminal = run({VOK_RTTYTERM, "--audio-link", air, "--sample-rate", rate}, &keys);
  // Far more text than goes out in the time: the terminal transmits all along.
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "CQ CQ CQ DE N0CALL N0CALL N0CALL PSE K 0123456789\n";
  (void)!write(keys, lines.data(), lines.size());
  // The station's end of the line, read at the end: what the controller decoded.
  const int station = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double before = processCpu(controller);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double used = processCpu(controller) - before;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "vok232-soundctl receiving at %d Hz through the audio link: %.2f s CPU in %.1f s = %.2f %% "
      "of a core\n",
      o.sampleRate, used, wall, 100.0 * used / wall);
  std::size_t decoded = 0;
  char buffer[4096];
  for (ssize_t n; station >= 0 && (n = read(station, buffer, sizeof buffer)) > 0;) {
    decoded += static_cast<std::size_t>(n);
  }
  std::printf("  (it passed %zu decoded characters to the station's line meanwhile)\n", decoded);
  if (station >= 0) close(station);
  close(keys);
  stop(terminal);
  stop(controller);
  stop(link);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  ModemOptions o;
  std::uint64_t seed = 1;
  double realSeconds = 20;
  bool quick = false;
  vok::options::Parser parser;
  parser.value("rate", [&o](const std::string& v) {
    o.sampleRate = static_cast<int>(
        vok::controller::number("--rate", v, 8000, 192000, "a rate from 8000 to 192000"));
  });
  parser.value("seed", [&seed](const std::string& v) {
    seed =
        static_cast<std::uint64_t>(vok::controller::number("--seed", v, 0, 1e15, "a whole number"));
  });
  parser.value("cpu-seconds", [&realSeconds](const std::string& v) {
    realSeconds = vok::controller::number("--cpu-seconds", v, 0, 1e6, "seconds, 0 or more");
  });
  parser.flag("quick", [&quick] { quick = true; });
  std::string transcripts;
  parser.value("transcripts", [&transcripts](const std::string& v) { transcripts = v; });
  vok::options::parseOrExit(
      parser, argc, argv, "rtty_cer",
      "usage: rtty_cer [--rate HZ] [--seed N] [--cpu-seconds S] [--quick] [--transcripts DIR]\n"
      "  --rate HZ         the sampling rate (default 8000)\n"
      "  --seed N          the text's and the noise's seed (default 1)\n"
      "  --cpu-seconds S   real seconds of the controller's CPU measurement, 0: none "
      "(default 20)\n"
      "  --quick           a tenth of the noise and of the logons\n"
      "  --transcripts DIR what each decoder printed on each row, into DIR\n");
  if (const std::string bad = o.check(); !bad.empty()) {
    std::fprintf(stderr, "rtty_cer: %s\n", bad.c_str());
    return 2;
  }
  const auto wallStart = std::chrono::steady_clock::now();
  const std::string text = sampleText(seed);
  const bool withMinimodem = haveMinimodem();
  const int scale = quick ? 10 : 1;

  std::vector<Row> rows;
  const auto add = [&](std::string name, std::string goal, const char* profile, double snr) {
    Row r;
    r.name = std::move(name);
    r.goal = std::move(goal);
    r.channel = *channelProfile(profile);
    r.channel.snrDb = snr;
    rows.push_back(r);
    return &rows.back();
  };
  add("white -6 dB", "0 %", "none", -6);
  add("white -9 dB", "<= 3 %", "none", -9);
  add("moderate fading (1 ms, 0.5 Hz) +10 dB", "<= 1 %", "moderate", 10);
  add("poor fading (2 ms, 1 Hz) +10 dB", "<= 3 %", "poor", 10);
  add("flutter (0.5 ms, 10 Hz) +10 dB", "beat minimodem", "flutter", 10);
  for (double off : {-60.0, 60.0, -150.0, 150.0}) {
    char name[64];
    std::snprintf(name, sizeof name, "caller %+.0f Hz, 6 dB", off);
    Row* r = add(name, "<= 0.5 %", "none", 6);
    r->channel.offsetHz = off;
    r->search = true;
  }
  add("space tone 20 dB below the mark, +10 dB", "<= 2 %", "none", 10)->dipDb = -20;
  {
    Row* r = add("equal RTTY signal 300 Hz above, 6 dB", "<= 1 %", "none", 6);
    r->channel.interfererOffsetHz = 300;
    r->channel.interfererDb = 0;
  }
  for (bool band : {false, true}) {
    Row* r = add(band ? "noise alone 300-2500 Hz, 600 s" : "noise alone white, 600 s", "<= 1 false",
                 "none", 0);
    r->kind = Row::noise;
    r->seconds = 600.0 / scale;
    if (band) {
      r->channel.noiseLowHz = 300;
      r->channel.noiseHighHz = 2500;
    }
  }
  {
    Row* r = add("logons, white 0 dB", ">= 499/500", "none", 0);
    r->kind = Row::logons;
    r->count = 500 / scale;
    r = add("logons, moderate fading +10 dB", ">= 97 %", "moderate", 10);
    r->kind = Row::logons;
    r->count = 300 / scale;
    for (double off : {100.0, 150.0}) {
      char name[64];
      std::snprintf(name, sizeof name, "logons, caller +-%.0f Hz, 6 dB", off);
      r = add(name, ">= 99 %", "none", 6);
      r->kind = Row::logons;
      r->count = 200 / scale;
      r->logonOffsets = {off, -off};
      r->search = true;
    }
  }

  std::printf("RTTY %g baud, %g Hz shift, mark %g Hz, %d Hz sampling; text rows: %zu characters\n",
              o.baud, o.shift, o.markTone(), o.sampleRate, text.size());
  std::printf(
      "SNR: the signal's power while keyed over the noise's in 0-4 kHz; minimodem%s decodes the "
      "same audio (-a: with its carrier search)\n",
      withMinimodem ? "" : " (not installed)");
  const std::string dir = vok::test::makeScratchDir("vok-rtty-cer");
  std::vector<Outcome> outcomes(rows.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    threads.emplace_back(
        [&, i] { outcomes[i] = runRow(o, rows[i], text, seed * 1000 + i, dir, withMinimodem); });
  }
  for (auto& t : threads) t.join();
  std::filesystem::remove_all(dir);

  std::printf("\n| row | goal | ours | minimodem |\n|---|---|---|---|\n");
  double cpu = 0, audio = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    std::string name = r.name;
    if (r.kind == Row::logons) name += " (" + std::to_string(r.count) + ")";
    std::printf("| %s | %s | %s | %s%s |\n", name.c_str(), r.goal.c_str(),
                figure(r, text, outcomes[i].ours).c_str(),
                withMinimodem ? figure(r, text, outcomes[i].theirs).c_str() : "-",
                withMinimodem && r.search ? " (-a)" : "");
    cpu += outcomes[i].receiverCpu;
    audio += outcomes[i].audioSeconds;
  }
  if (!transcripts.empty()) {
    std::filesystem::create_directories(transcripts);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string base = transcripts + "/" + std::to_string(i + 1);
      std::ofstream(base + ".ours.txt", std::ios::binary) << outcomes[i].ours;
      if (withMinimodem)
        std::ofstream(base + ".minimodem.txt", std::ios::binary) << outcomes[i].theirs;
    }
  }
  std::printf("| receiver CPU at %d Hz | <= 1 %% of a core | %.3f %% | |\n", o.sampleRate,
              100.0 * cpu / audio);
  std::printf("\n(receiver: %.1f s CPU for %.0f s of audio in all rows)\n", cpu, audio);
  std::printf("benchmark run time (rows in parallel): %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
  if (realSeconds > 0) controllerCpu(o, realSeconds);
  return 0;
}
