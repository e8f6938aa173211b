// SPDX-License-Identifier: GPL-3.0-or-later
// The RTTY receiver's figures on the HF channel of channel.h, each row beside the field's
// decoders hearing the same audio where they are installed: fldigi (through the
// headless driver of ../shared/tools/fldigi-decode, in its fast playback; in real time
// with its AFC on where the caller is off frequency) and minimodem (with its carrier
// search, -a, there). The rows: the character error rate of a text in white noise, in
// fading, mistuned, with one tone faded, beside another station, with a steady carrier
// swept across the passband, with impulse noise and drift, and from callers keying 1 or 2
// stop bits; false characters on ten minutes of noise alone and after a thousand carrier
// ends; logons (each a carrier of its own after noise alone) copied whole, over seeds 1
// to 6; the receiver's CPU at 8000 and 48000 Hz. The caller is our modulator (or with
// --caller minimodem, minimodem's), its audio through the channel and 16-bit samples as
// the audio link has it. Time is simulated: the rows run side by side, each as fast as a
// core goes (fldigi's real-time playback as the audio goes). Then the real
// vok232-soundctl receiving a remote terminal through the real audio link, in real time
// for --cpu-seconds (0 skips it).
//
//   build/rtty_cer [--seed N] [--cpu-seconds S] [--quick] [--rows TEXT] [--caller minimodem]
//                  [--no-fldigi] [--no-minimodem] [--fldigi PATH] [--transcripts DIR]
// --rows runs only the rows whose name holds TEXT. --transcripts writes what each decoder
// printed on each row into DIR, so that two builds of the receiver can be compared
// character for character.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <semaphore>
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
#include "svg_plot.h"

namespace {

using namespace vok::rtty;

// A text of `length` characters as a mailbox carries it: words, figures, punctuation and
// line ends, upper case as ITA2 has it.
std::string sampleText(std::uint64_t seed, std::size_t length = 2000) {
  const char* words[] = {"THE", "QUICK",  "BROWN", "FOX",   "JUMPS",  "OVER", "LAZY", "DOG",
                         "CQ",  "DE",     "RST",   "599",   "73",     "QTH",  "NAME", "RIG",
                         "ANT", "14.080", "MHZ",   "1200Z", "(QSL?)", "TNX",  "FER",  "CALL",
                         "-",   "5/9",    "OK,",   "BK",    "K."};
  std::mt19937_64 random(seed);
  std::string text;
  std::size_t line = 0;
  while (text.size() < length) {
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
  text.resize(length);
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

// The best match of `word` anywhere within `line`: its cost (edits to the word) and
// where the leftmost of the best begins in `line`.
struct Match {
  std::size_t cost, start;
};
Match bestMatch(const std::string& word, const std::string& line) {
  // Against the reversed strings, where a match ends is where it begins.
  const std::string w(word.rbegin(), word.rend()), l(line.rbegin(), line.rend());
  std::vector<std::size_t> row(l.size() + 1, 0);  // a match may start anywhere
  for (std::size_t i = 1; i <= w.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= l.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (w[i - 1] != l[j - 1])});
      diagonal = up;
    }
  }
  Match best{row[0], line.size()};
  for (std::size_t j = 1; j <= l.size(); ++j) {
    if (row[j] <= best.cost) best = {row[j], line.size() - j};
  }
  return best;
}

// The lines of `text` (CR, LF and CR LF end lines), empty ones left out.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text + "\n") {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

// Characters printed beside the carriers' lines, each carrier sending `line`: those
// before the line in a printed line that holds it (within a quarter of its characters'
// edits), and every printed line that neither holds it nor is a piece of it: what was
// printed after one carrier's line ended and before the next one's began. A line
// damaged within is none of it.
std::size_t strayCharacters(const std::string& printed, const std::string& sent) {
  // Compared by their ITA2 codes: a line whose shift was lost (figures printed as
  // letters) still holds the carrier's line.
  const auto codes = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      const std::vector<std::uint8_t> coded = Ita2Encoder().encode(std::string(1, c));
      out += coded.empty() ? '\xff' : static_cast<char>(coded.back());
    }
    return out;
  };
  const std::string line = codes(sent);
  const std::size_t allowed = std::max<std::size_t>(1, line.size() / 4);
  std::size_t stray = 0;
  for (const std::string& printedLine : linesOf(printed)) {
    const std::string l = codes(printedLine);
    if (const Match m = bestMatch(line, l); m.cost <= allowed) {
      stray += m.start;
    } else if (bestMatch(l, line).cost > std::max<std::size_t>(1, l.size() / 4)) {
      stray += l.size();
    }
  }
  return stray;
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

// A mono 16-bit WAV written as it comes, its sizes filled in at the end.
class WavStream {
 public:
  WavStream(const std::string& path, int rate) : out_(path, std::ios::binary) { header(rate, 0); }
  void add(const float* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto pcm = static_cast<std::uint16_t>(toPcm(x[i]));
      const char bytes[2] = {static_cast<char>(pcm & 0xFF), static_cast<char>(pcm >> 8)};
      out_.write(bytes, 2);
    }
    samples_ += n;
  }
  void close(int rate) {
    out_.seekp(0);
    header(rate, samples_);
    out_.close();
  }

 private:
  void put32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void put16(std::uint16_t v) {
    out_.put(static_cast<char>(v & 0xFF));
    out_.put(static_cast<char>(v >> 8));
  }
  void header(int rate, std::size_t samples) {
    const auto data = static_cast<std::uint32_t>(2 * samples);
    out_.write("RIFF", 4);
    put32(36 + data);
    out_.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(static_cast<std::uint32_t>(rate));
    put32(static_cast<std::uint32_t>(rate) * 2);
    put16(2);
    put16(16);
    out_.write("data", 4);
    put32(data);
  }
  std::ofstream out_;
  std::size_t samples_ = 0;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool onPath(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string number(double x) {
  char s[32];
  std::snprintf(s, sizeof s, "%g", x);
  return s;
}

// What a row sends and how its figure is read.
struct Row {
  std::string name, goal;
  // Rows of a group are summed up in one line of the table: the worst of a sweep, or
  // the smallest and the median over seeds.
  std::string group, label;
  std::string curve;  // a point of a curve (the profile), shown there and not in the table
  double snr = 0;
  enum Summary { none, worst, seeds } summary = none;
  ChannelOptions channel;
  enum Kind { text, noise, logons, carrierEnds } kind = text;
  double seconds = 0;                 // noise alone
  int count = 0;                      // logons, carrier ends
  std::vector<double> offsets = {0};  // of the caller, carrier by carrier in turn
  std::optional<double> dipDb;        // the space tone this far below the mark
  double stopBits = 1.5;              // the caller's
  bool mistuned = false;              // minimodem with its carrier search, fldigi with its AFC
  std::size_t textLength = 2000;
  std::uint64_t seed = 1;
  int rate = 8000;
  bool othersToo = true;  // the other decoders hear it too

  // What each carrier sends.
  std::string carrierText(const std::string& rowText) const {
    if (kind == logons) return "VOKALL\r\n";
    if (kind == carrierEnds) return "DE N0CALL 0123456789\r\n";
    return rowText;
  }
};

// A decoder's copy of a row, and its figure.
struct Copy {
  bool ran = false;
  std::string printed;
  std::vector<double> heardAt;  // ours: when each printed character came out, in seconds
  double value = 0;             // CER %, false characters, or logons whole
};

struct Outcome {
  Copy ours, fldigi, minimodem;
  std::vector<std::pair<double, double>> carriers;  // each carrier's audio, from and to (s)
  double receiverCpu = 0, audioSeconds = 0;
};

double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Settings {
  std::uint64_t seed = 1;
  double realSeconds = 20;
  bool quick = false;
  std::string rows;  // only those whose name holds this
  bool callerMinimodem = false;
  bool fldigi = true, minimodem = true;
  std::string fldigiPath;
  std::string transcripts;
  std::string curves;  // a folder for the SVG curves, or none
};

// Lines of `text` that are exactly `word`.
int wholeLines(const std::string& text, const std::string& word) {
  int n = 0;
  for (const std::string& line : linesOf(text)) n += line == word;
  return n;
}

// Characters of ours framed outside every carrier: those that came out of the receiver
// later than its delay after the carrier's end (with half a character's grace), or
// before its delay after the carrier's start, so that their stop bits fell in the noise
// between carriers. The delay is the median, over the carriers, of how long after its
// carrier's end the first LF after that end came out: the carrier's own LF, its last
// character, but where it was lost. A character framed from the noise after a carrier
// needs the seven bits of its own after the end, and comes out far later.
std::size_t charactersBetweenCarriers(const Copy& ours,
                                      const std::vector<std::pair<double, double>>& carriers,
                                      double bitSeconds) {
  std::vector<double> lags;
  for (const auto& [from, to] : carriers) {
    for (std::size_t i = 0; i < ours.printed.size(); ++i) {
      if (ours.printed[i] == '\n' && ours.heardAt[i] > to) {
        if (ours.heardAt[i] < to + 1) lags.push_back(ours.heardAt[i] - to);
        break;
      }
    }
  }
  if (lags.empty()) return ours.printed.size();
  std::nth_element(lags.begin(), lags.begin() + static_cast<std::ptrdiff_t>(lags.size() / 2),
                   lags.end());
  const double delay = lags[lags.size() / 2], grace = 3.75 * bitSeconds;
  std::size_t stray = 0, k = 0;
  for (const double t : ours.heardAt) {
    while (k + 1 < carriers.size() && carriers[k + 1].first + delay < t) ++k;
    const bool within = t > carriers[k].first + delay && t <= carriers[k].second + delay + grace;
    stray += within ? 0 : 1;
  }
  return stray;
}

// A row's figure from what a decoder printed (ours: and when; `bitSeconds` a bit's length).
double valueOf(const Row& row, const std::string& text, const Copy& copy,
               const std::vector<std::pair<double, double>>& carriers, double bitSeconds) {
  const std::string& printed = copy.printed;
  switch (row.kind) {
    case Row::text:
      return 100.0 * static_cast<double>(editDistance(text, printed)) /
             static_cast<double>(text.size());
    case Row::noise: {
      double shown = 0;
      for (char c : printed) shown += c != '\r' && c != '\n' ? 1 : 0;
      return shown;
    }
    case Row::logons:
      return wholeLines(printed, "VOKALL");
    case Row::carrierEnds: {
      // Ours by when each character came out; the others print text alone.
      if (!copy.heardAt.empty())
        return static_cast<double>(charactersBetweenCarriers(copy, carriers, bitSeconds));
      std::string line = row.carrierText(text);
      line.resize(line.size() - 2);  // CR LF
      return static_cast<double>(strayCharacters(printed, line));
    }
  }
  return 0;
}

std::string cell(const Row& row, double value) {
  char s[64];
  switch (row.kind) {
    case Row::text:
      std::snprintf(s, sizeof s, "%.2f %%", value);
      break;
    case Row::noise:
    case Row::carrierEnds:
      std::snprintf(s, sizeof s, "%.0f false", value);
      break;
    case Row::logons:
      std::snprintf(s, sizeof s, "%.0f/%d", value, row.count);
      break;
  }
  return s;
}

// The caller's clean audio for `text`, from our modulator or from minimodem, at the
// level the link hears.
class Caller {
 public:
  Caller(const ModemOptions& o, bool minimodem, const std::string& dir)
      : o_(o), minimodem_(minimodem), dir_(dir) {}

  std::vector<float> audio(const std::string& text, double offset, double stopBits, int rate) {
    const std::string key =
        text + "|" + number(offset) + "|" + number(stopBits) + "|" + std::to_string(rate);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
    }
    std::vector<float> out = minimodem_ ? fromMinimodem(text, offset, stopBits, rate)
                                        : fromModulator(text, offset, stopBits, rate);
    std::lock_guard<std::mutex> lock(mutex_);
    cache_[key] = out;
    return out;
  }

 private:
  std::vector<float> fromModulator(const std::string& text, double offset, double stopBits,
                                   int rate) {
    ModemOptions c = o_;
    c.sampleRate = rate;
    c.mark += offset;
    c.stopBits = stopBits;
    Modulator modulator(c);
    Ita2Encoder encoder(o_.figures);
    modulator.keyUp();
    for (std::uint8_t code : encoder.encode(text)) modulator.send(code);
    modulator.keyDown();
    std::vector<float> out, block(160);
    while (!modulator.idle()) {
      modulator.generate(block.data(), block.size());
      out.insert(out.end(), block.begin(), block.end());
    }
    for (float& s : out) s = static_cast<float>(s * kGain);
    return out;
  }

  std::vector<float> fromMinimodem(const std::string& text, double offset, double stopBits,
                                   int rate) {
    const std::string base = dir_ + "/caller-" + std::to_string(counter_++);
    std::ofstream(base + ".txt", std::ios::binary) << text;
    const std::string command =
        "minimodem --tx -q " + number(o_.baud) + " --baudot --stopbits " + number(stopBits) +
        " -M " + number(o_.markTone() + offset) + " -S " + number(o_.spaceTone() + offset) +
        " -R " + std::to_string(rate) + " -f '" + base + ".wav' < '" + base + ".txt'";
    std::vector<float> out;
    if (std::system(command.c_str()) == 0) out = readWav(base + ".wav").samples;
    std::filesystem::remove(base + ".wav");
    std::filesystem::remove(base + ".txt");
    // minimodem keys at full scale: brought to our modulator's level.
    for (float& s : out) s = static_cast<float>(s * o_.level * kGain);
    return out;
  }

  ModemOptions o_;
  bool minimodem_;
  std::string dir_;
  std::mutex mutex_;
  std::map<std::string, std::vector<float>> cache_;
  std::atomic<int> counter_{0};
};

// Minimodem's copy of the WAV at `path`.
std::string minimodem(const ModemOptions& o, const Row& row, const std::string& path) {
  const std::string command = "minimodem --rx -q " + number(o.baud) + " --baudot --stopbits " +
                              number(o.stopBits) + " -M " + number(o.markTone()) + " -S " +
                              number(o.spaceTone()) + " -R " + std::to_string(row.rate) +
                              (row.mistuned ? " -a" : "") + " -f '" + path + "' > '" + path +
                              ".mm' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return "(minimodem failed)";
  const std::string out = readFile(path + ".mm");
  std::filesystem::remove(path + ".mm");
  return out;
}

// fldigi's copy of the WAV at `path`: its fast playback, or in real time with its AFC on
// (its fast playback turns the AFC off).
std::string fldigi(const ModemOptions& o, const Row& row, const std::string& path,
                   const std::string& driver, bool realTime) {
  const std::string command =
      "'" + driver + "' '" + path + "' " + number(o.markTone()) + " " + number(o.shift) + " " +
      number(o.baud) + (o.reverse ? " --space-below" : " --space-above") +
      (realTime ? " --afc on" : " --fast") + " > '" + path + ".fl' 2>/dev/null";
  // Its GUI is driven from outside: on a busy machine a step now and then times out,
  // and a run is tried again.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (std::system(command.c_str()) == 0) {
      const std::string out = readFile(path + ".fl");
      std::filesystem::remove(path + ".fl");
      return out;
    }
    std::fprintf(stderr, "rtty_cer: fldigi failed on %s (attempt %d)\n", row.name.c_str(), attempt);
  }
  return "(fldigi failed)";
}

// Limits on what runs at once: the rows and fldigi's fast playback each take a core;
// fldigi's real-time playback sleeps as the audio goes.
struct Pools {
  explicit Pools(int cores) : cpu(std::max(1, cores)), fast(std::max(1, cores / 3)), slow(12) {}
  std::counting_semaphore<1024> cpu, fast, slow;
};

// Runs a row: the caller's audio through the channel and 16-bit samples, heard by our
// receiver as it comes, and written to a WAV for the other decoders.
Outcome runRow(const ModemOptions& base, const Row& row, const std::string& text,
               const std::string& dir, const Settings& s, Caller& caller, Pools& pools, int index) {
  Outcome out;
  ModemOptions o = base;
  o.sampleRate = row.rate;
  const bool others = row.othersToo && (s.fldigi || s.minimodem);
  const std::string wavPath = dir + "/row" + std::to_string(index) + ".wav";
  {
    pools.cpu.acquire();
    Channel channel(row.channel, o.sampleRate, o.level * kGain, o, row.seed);
    std::optional<Dip> dip;
    if (row.dipDb) dip.emplace(o.spaceTone(), *row.dipDb, o.sampleRate);
    Receiver receiver(o);
    std::mt19937_64 random(row.seed + 5);
    const auto n = static_cast<std::size_t>(o.sampleRate / 50);
    std::vector<float> block(n);
    std::optional<WavStream> wav;
    if (others) wav.emplace(wavPath, o.sampleRate);
    std::size_t silence = static_cast<std::size_t>(o.sampleRate);  // before the first carrier
    int carriersLeft = row.kind == Row::logons || row.kind == Row::carrierEnds ? row.count : 0;
    std::vector<float> sending;
    std::size_t sendingAt = 0;
    bool sentText = false;
    const std::string carrierText = row.carrierText(text);
    const auto total = static_cast<std::size_t>(row.seconds * o.sampleRate);
    for (std::size_t done = 0;; done += n) {
      if (row.kind == Row::noise && done >= total) break;
      if (silence == 0 && sendingAt == sending.size() && row.kind != Row::noise) {
        // The next carrier, if any is left.
        if (row.kind == Row::text && !sentText) {
          sending = caller.audio(carrierText, row.offsets[0], row.stopBits, o.sampleRate);
          sentText = true;
        } else if (carriersLeft > 0) {
          const double offset =
              row.offsets[static_cast<std::size_t>(carriersLeft) % row.offsets.size()];
          sending = caller.audio(carrierText, offset, row.stopBits, o.sampleRate);
          --carriersLeft;
        } else {
          break;  // the last carrier and half a second or more of noise after it
        }
        sendingAt = 0;
        out.carriers.emplace_back(static_cast<double>(done) / o.sampleRate, 0.0);
      }
      std::fill(block.begin(), block.end(), 0.0f);
      if (silence > 0) {
        silence -= std::min(silence, n);
      } else if (sendingAt < sending.size()) {
        const std::size_t k = std::min(n, sending.size() - sendingAt);
        std::copy_n(sending.begin() + static_cast<std::ptrdiff_t>(sendingAt), k, block.begin());
        sendingAt += k;
        if (sendingAt == sending.size()) {
          out.carriers.back().second = static_cast<double>(done + k) / o.sampleRate;
          // Noise alone between carriers: 1 to 2 s after a logon, 0.5 to 3 s after a
          // transmission whose end is the point.
          const double gap = row.kind == Row::carrierEnds
                                 ? 0.5 + 2.5 * static_cast<double>(random() % 1000) / 1000
                                 : 1.0 + static_cast<double>(random() % 1000) / 1000;
          silence = static_cast<std::size_t>(gap * o.sampleRate);
        }
      }
      if (dip) dip->process(block.data(), n);
      channel.process(block.data(), n);
      for (float& x : block) x = fromPcm(toPcm(x));
      const double before = threadCpu();
      const std::string heard = receiver.hear(block.data(), n, false);
      out.receiverCpu += threadCpu() - before;
      out.ours.printed += heard;
      out.ours.heardAt.resize(out.ours.printed.size(),
                              static_cast<double>(done + n) / o.sampleRate);
      if (wav) wav->add(block.data(), n);
      out.audioSeconds += static_cast<double>(n) / o.sampleRate;
    }
    // The end of the audio: what the receiver still holds.
    out.ours.printed += receiver.flush();
    out.ours.heardAt.resize(out.ours.printed.size(), out.audioSeconds);
    out.ours.ran = true;
    if (wav) wav->close(o.sampleRate);
    pools.cpu.release();
  }
  if (!others) return out;
  std::thread mm([&] {
    if (!s.minimodem) return;
    pools.cpu.acquire();
    out.minimodem.printed = minimodem(o, row, wavPath);
    out.minimodem.ran = true;
    pools.cpu.release();
  });
  if (s.fldigi) {
    // Real time with its AFC where the caller is off frequency (but in a quick run).
    const bool realTime = row.mistuned && !s.quick;
    auto& pool = realTime ? pools.slow : pools.fast;
    pool.acquire();
    out.fldigi.printed = fldigi(o, row, wavPath, s.fldigiPath, realTime);
    out.fldigi.ran = true;
    pool.release();
  }
  mm.join();
  std::filesystem::remove(wavPath);
  return out;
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

// The table's rows.
std::vector<Row> tableRows(const Settings& s) {
  std::vector<Row> rows;
  const int scale = s.quick ? 10 : 1;
  const auto add = [&](std::string name, std::string goal, const char* profile,
                       double snr) -> Row& {
    Row r;
    r.name = std::move(name);
    r.goal = std::move(goal);
    r.channel = *channelProfile(profile);
    r.channel.snrDb = snr;
    r.seed = s.seed * 1000 + rows.size();
    rows.push_back(r);
    return rows.back();
  };
  const std::string beat = "<= the better";
  for (const double snr : {-6.0, -9.0, -10.0, -12.0}) {
    const char* goals[] = {"0 %", "<= 2 %", "<= 6 %", beat.c_str()};
    const int i = snr == -6 ? 0 : snr == -9 ? 1 : snr == -10 ? 2 : 3;
    add("white " + number(snr) + " dB", goals[i], "none", snr);
  }
  add("moderate fading (1 ms, 0.5 Hz) +10 dB", "<= 1 %", "moderate", 10);
  add("moderate fading (1 ms, 0.5 Hz) +3 dB", beat, "moderate", 3);
  add("poor fading (2 ms, 1 Hz) +10 dB", "<= 3 %", "poor", 10);
  add("poor fading (2 ms, 1 Hz) +3 dB", beat, "poor", 3);
  add("flutter (0.5 ms, 10 Hz) +10 dB", beat, "flutter", 10);
  for (const double off : {-60.0, 60.0, -150.0, 150.0}) {
    Row& r = add("caller " + std::string(off > 0 ? "+" : "") + number(off) + " Hz, 6 dB",
                 "<= 0.5 %", "none", 6);
    r.channel.offsetHz = off;
    r.mistuned = true;
  }
  {
    Row& r = add("drift 20 Hz a minute from -50 Hz, 6 dB", "<= 0.5 %", "none", 6);
    r.channel.offsetHz = -50;
    r.channel.driftHzPerMinute = 20;
    r.mistuned = true;
  }
  add("space tone 20 dB below the mark, +10 dB", "<= 2 %", "none", 10).dipDb = -20;
  {
    Row& r = add("equal RTTY signal 300 Hz above, 6 dB", "<= 1 %", "none", 6);
    r.channel.interfererOffsetHz = 300;
    r.channel.interfererDb = 0;
  }
  {
    Row& r = add("RTTY signal 10 dB stronger 250 Hz above, +10 dB", beat, "none", 10);
    r.channel.interfererOffsetHz = 250;
    r.channel.interfererDb = 10;
  }
  {
    Row& r = add("impulse noise (5 clicks a second, 6 dB over the peak), +10 dB", beat, "none", 10);
    r.channel.impulsesPerSecond = 5;
    r.channel.impulseDb = 6;
  }
  for (const double stops : {1.5, 1.0, 2.0}) {
    for (const double snr : {6.0, 3.0, -3.0}) {
      Row& r = add("caller keying " + number(stops) + (stops == 1 ? " stop bit" : " stop bits") +
                       ", white " + (snr > 0 ? "+" : "") + number(snr) + " dB",
                   stops == 1.5 ? "" : "within 0.2 of 1.5", "none", snr);
      r.stopBits = stops;
    }
  }
  // A steady carrier across the passband, 25 Hz a step, at three levels to the caller:
  // a shorter text a step (400 characters), the worst step shown.
  for (const double db : {-10.0, 0.0, 10.0}) {
    for (double hz = 1500; hz <= 2900; hz += 25 * (s.quick ? 4 : 1)) {
      Row& r = add("steady carrier 1500-2900 Hz, " + std::string(db > 0 ? "+" : "") + number(db) +
                       " dB to the caller, +10 dB",
                   "<= 0.5 % each", "none", 10);
      r.channel.carrierHz = hz;
      r.channel.carrierDb = db;
      r.textLength = 400;
      r.group = r.name;
      r.label = number(hz) + " Hz";
      r.summary = Row::worst;
    }
  }
  for (const bool band : {false, true}) {
    Row& r = add(band ? "noise alone 300-2500 Hz, 600 s" : "noise alone white, 600 s", "<= 1 false",
                 "none", 0);
    r.kind = Row::noise;
    r.seconds = 600.0 / scale;
    if (band) {
      r.channel.noiseLowHz = 300;
      r.channel.noiseHighHz = 2500;
    }
  }
  const struct {
    const char* profile;
    double snr;
  } ends[] = {{"none", 10}, {"none", 3}, {"none", 0}, {"moderate", 10}};
  for (const auto& e : ends) {
    const std::string where = std::string(e.profile) == "moderate" ? "moderate fading" : "white";
    Row& r = add("false characters after " + std::to_string(1000 / scale) + " carrier ends, " +
                     where + " " + (e.snr > 0 ? "+" : "") + number(e.snr) + " dB",
                 "0", e.profile, e.snr);
    r.kind = Row::carrierEnds;
    r.count = 1000 / scale;
  }
  // Logons, over seeds 1 to 6: the smallest and the median.
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    const auto logons = [&](std::string name, std::string goal, const char* profile, double snr,
                            int count) -> Row& {
      Row& r = add(name + " (" + std::to_string(count / scale) + " a seed)", goal, profile, snr);
      r.kind = Row::logons;
      r.count = count / scale;
      r.seed = seed * 1000 + rows.size();
      r.group = r.name;
      r.label = "seed " + std::to_string(seed);
      r.summary = Row::seeds;
      return r;
    };
    logons("logons, white 0 dB", ">= 499/500", "none", 0, 500);
    logons("logons, moderate fading +10 dB", ">= 97 % each", "moderate", 10, 300);
    for (const double off : {100.0, 150.0}) {
      Row& r = logons("logons, caller +-" + number(off) + " Hz, 6 dB", ">= 99 %", "none", 6, 200);
      r.offsets = {off, -off};
      r.mistuned = true;
    }
  }
  {
    Row& r = add("white -9 dB, 48000 Hz", "as at 8000 Hz", "none", -9);
    r.rate = 48000;
    r.othersToo = false;
  }
  // The curves: CER and logons whole against the SNR, white noise and each fading
  // profile, a point a row.
  if (!s.curves.empty()) {
    const struct {
      const char* name;
      const char* profile;
      std::vector<double> snrs;
    } curves[] = {{"white", "none", {-14, -12, -10, -8, -6, -4}},
                  {"moderate", "moderate", {0, 3, 6, 10, 15, 20}},
                  {"poor", "poor", {0, 3, 6, 10, 15, 20}},
                  {"flutter", "flutter", {0, 3, 6, 10, 15, 20}}};
    for (const auto& c : curves) {
      for (const double snr : c.snrs) {
        Row& t = add(std::string(c.name) + " text at " + number(snr) + " dB", "", c.profile, snr);
        t.curve = c.name;
        t.snr = snr;
        t.textLength = s.quick ? 300 : 1000;
        Row& l = add(std::string(c.name) + " logons at " + number(snr) + " dB", "", c.profile, snr);
        l.kind = Row::logons;
        l.count = s.quick ? 20 : 100;
        l.curve = c.name;
        l.snr = snr;
      }
    }
  }
  std::vector<Row> chosen;
  for (Row& r : rows) {
    if (s.rows.empty() || r.name.find(s.rows) != std::string::npos) chosen.push_back(r);
  }
  return chosen;
}

// A group's summary: the worst of a sweep, or the smallest and median over the seeds.
std::string summary(const Row& row, const std::vector<const Row*>& members,
                    const std::vector<const Copy*>& copies) {
  std::vector<std::pair<double, std::string>> values;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (copies[i]->ran) values.emplace_back(copies[i]->value, members[i]->label);
  }
  if (values.empty()) return "-";
  const bool higherBetter = row.kind == Row::logons;
  std::sort(values.begin(), values.end());
  if (higherBetter) std::reverse(values.begin(), values.end());
  if (row.summary == Row::worst) {
    return cell(row, values.back().first) + " at " + values.back().second;
  }
  const double median =
      values.size() % 2
          ? values[values.size() / 2].first
          : (values[values.size() / 2 - 1].first + values[values.size() / 2].first) / 2;
  return "min " + cell(row, values.back().first) + ", median " + cell(row, median);
}

// The curves' points as a table, and as SVG charts in s.curves: for each profile the
// CER (a logarithmic axis) and the logons whole against the SNR, a line a decoder.
void writeCurves(const Settings& s, const std::vector<Row>& rows,
                 const std::vector<Outcome>& outcomes) {
  std::filesystem::create_directories(s.curves);
  std::printf(
      "\nCurves (written to %s):\n\n| curve | SNR | ours | fldigi | minimodem |\n"
      "|---|---|---|---|---|\n",
      s.curves.c_str());
  for (const char* curve : {"white", "moderate", "poor", "flutter"}) {
    for (const Row::Kind kind : {Row::text, Row::logons}) {
      vok::bench::Chart chart;
      const bool text = kind == Row::text;
      chart.title =
          std::string(text ? "Character errors, " : "Logons copied whole, ") +
          (std::string(curve) == "white" ? "white noise" : std::string(curve) + " fading") +
          (text ? "" : " (" + std::to_string(s.quick ? 20 : 100) + " a point)");
      chart.xLabel = "SNR, dB (the signal while keyed over the noise in 0-4 kHz)";
      chart.yLabel = text ? "CER, %" : "logons whole, %";
      chart.logY = text;
      chart.yLow = text ? 0.01 : 0;
      chart.yHigh = 100;
      chart.series = {
          {"vok232", "#1f77b4", {}}, {"fldigi", "#d62728", {}}, {"minimodem", "#2ca02c", {}}};
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (r.curve != curve || r.kind != kind) continue;
        chart.x.push_back(r.snr);
        const Copy* copies[] = {&outcomes[i].ours, &outcomes[i].fldigi, &outcomes[i].minimodem};
        std::string cells;
        for (std::size_t k = 0; k < 3; ++k) {
          std::optional<double> y;
          if (copies[k]->ran) y = text ? copies[k]->value : 100.0 * copies[k]->value / r.count;
          chart.series[k].y.push_back(y);
          cells += " | " + (copies[k]->ran ? cell(r, copies[k]->value) : std::string("-"));
        }
        std::printf("| %s %s | %s dB%s |\n", curve, text ? "CER" : "logons", number(r.snr).c_str(),
                    cells.c_str());
      }
      if (chart.x.empty()) continue;
      std::erase_if(chart.series, [](const vok::bench::Series& series) {
        return std::none_of(series.y.begin(), series.y.end(), [](auto y) { return y.has_value(); });
      });
      const std::string path =
          s.curves + "/rtty-" + (text ? "cer-" : "logons-") + std::string(curve) + ".svg";
      if (!vok::bench::write(path, chart))
        std::fprintf(stderr, "rtty_cer: cannot write %s\n", path.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ModemOptions o;
  Settings s;
  vok::options::Parser parser;
  parser.value("seed", [&s](const std::string& v) {
    s.seed =
        static_cast<std::uint64_t>(vok::controller::number("--seed", v, 0, 1e12, "a whole number"));
  });
  parser.value("cpu-seconds", [&s](const std::string& v) {
    s.realSeconds = vok::controller::number("--cpu-seconds", v, 0, 1e6, "seconds, 0 or more");
  });
  parser.flag("quick", [&s] { s.quick = true; });
  parser.value("rows", [&s](const std::string& v) { s.rows = v; });
  parser.value("caller", [&s](const std::string& v) {
    if (v != "ours" && v != "minimodem") {
      throw vok::controller::BadOption("--caller: ours or minimodem, not " + v);
    }
    s.callerMinimodem = v == "minimodem";
  });
  parser.flag("no-fldigi", [&s] { s.fldigi = false; });
  parser.flag("no-minimodem", [&s] { s.minimodem = false; });
  parser.value("fldigi", [&s](const std::string& v) { s.fldigiPath = v; });
  parser.value("transcripts", [&s](const std::string& v) { s.transcripts = v; });
  parser.value("curves", [&s](const std::string& v) { s.curves = v; });
  vok::options::parseOrExit(
      parser, argc, argv, "rtty_cer",
      "usage: rtty_cer [--seed N] [--cpu-seconds S] [--quick] [--rows TEXT] [--caller WHO]\n"
      "                [--no-fldigi] [--no-minimodem] [--fldigi PATH] [--transcripts DIR]\n"
      "  --seed N          the text's and the noise's seed (default 1)\n"
      "  --cpu-seconds S   real seconds of the controller's CPU measurement, 0: none "
      "(default 20)\n"
      "  --quick           a tenth of the noise, logons and carrier ends; a sweep of 100 Hz "
      "steps;\n"
      "                    fldigi in its fast playback only\n"
      "  --rows TEXT       only the rows whose name holds TEXT\n"
      "  --caller WHO      ours (the default) or minimodem: whose modulator calls\n"
      "  --no-fldigi       leave fldigi out\n"
      "  --no-minimodem    leave minimodem out\n"
      "  --fldigi PATH     fldigi's headless driver (default "
      "../shared/tools/fldigi-decode/fldigi_decode.sh beside the source tree)\n"
      "  --transcripts DIR what each decoder printed on each row, into DIR\n"
      "  --curves DIR      also the curves against the SNR (white, moderate, poor,\n"
      "                    flutter): CER and logons whole, as SVG files in DIR\n");
  if (s.fldigiPath.empty()) {
    s.fldigiPath = std::string(VOK_SOURCE_DIR) + "/../shared/tools/fldigi-decode/fldigi_decode.sh";
  }
  const bool haveFldigi = onPath("fldigi") && onPath("Xvfb") && onPath("xdotool") &&
                          std::filesystem::exists(s.fldigiPath);
  s.fldigi = s.fldigi && haveFldigi;
  s.minimodem = s.minimodem && onPath("minimodem");
  if (s.callerMinimodem && !onPath("minimodem")) {
    std::fprintf(stderr, "rtty_cer: --caller minimodem: minimodem is not installed\n");
    return 2;
  }
  const auto wallStart = std::chrono::steady_clock::now();
  const std::string text = sampleText(s.seed);
  const std::vector<Row> rows = tableRows(s);

  std::printf(
      "RTTY %g baud, %g Hz shift, mark %g Hz, %d Hz sampling (but where a row says); text rows: "
      "%zu characters; seed %llu; the caller: %s\n",
      o.baud, o.shift, o.markTone(), o.sampleRate, text.size(),
      static_cast<unsigned long long>(s.seed),
      s.callerMinimodem ? "minimodem --tx" : "our modulator");
  std::printf(
      "SNR: the signal's power while keyed over the noise's in 0-4 kHz; fldigi%s (fast playback; "
      "real time with AFC on the rows marked *) and minimodem%s (-a on those) decode the same "
      "audio\n",
      s.fldigi ? "" : " (not run)", s.minimodem ? "" : " (not run)");
  const std::string dir = vok::test::makeScratchDir("vok-rtty-cer");
  Caller caller(o, s.callerMinimodem, dir);
  Pools pools(static_cast<int>(std::thread::hardware_concurrency()));
  std::vector<Outcome> outcomes(rows.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    threads.emplace_back([&, i] {
      const std::string rowText =
          rows[i].textLength == text.size() ? text : sampleText(s.seed, rows[i].textLength);
      outcomes[i] = runRow(o, rows[i], rowText, dir, s, caller, pools, static_cast<int>(i));
      for (Copy* c : {&outcomes[i].ours, &outcomes[i].fldigi, &outcomes[i].minimodem}) {
        if (c->ran) c->value = valueOf(rows[i], rowText, *c, outcomes[i].carriers, 1 / o.baud);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::filesystem::remove_all(dir);

  if (!s.transcripts.empty()) {
    std::filesystem::create_directories(s.transcripts);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string base = s.transcripts + "/" + std::to_string(i + 1);
      std::ofstream(base + ".ours.txt", std::ios::binary) << outcomes[i].ours.printed;
      if (outcomes[i].fldigi.ran)
        std::ofstream(base + ".fldigi.txt", std::ios::binary) << outcomes[i].fldigi.printed;
      if (outcomes[i].minimodem.ran)
        std::ofstream(base + ".minimodem.txt", std::ios::binary) << outcomes[i].minimodem.printed;
    }
  }

  std::printf("\n| row | goal | ours | fldigi | minimodem |\n|---|---|---|---|---|\n");
  std::vector<bool> shown(rows.size(), false);
  double cpu = 0, audio = 0, cpu48 = 0, audio48 = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    (rows[i].rate == 8000 ? cpu : cpu48) += outcomes[i].receiverCpu;
    (rows[i].rate == 8000 ? audio : audio48) += outcomes[i].audioSeconds;
    if (shown[i] || !rows[i].curve.empty()) continue;
    const Row& r = rows[i];
    const std::string name = r.name + (r.mistuned ? " *" : "");
    if (r.summary == Row::none) {
      const auto show = [&](const Copy& c) { return c.ran ? cell(r, c.value) : std::string("-"); };
      std::printf("| %s | %s | %s | %s | %s |\n", name.c_str(), r.goal.c_str(),
                  show(outcomes[i].ours).c_str(), show(outcomes[i].fldigi).c_str(),
                  show(outcomes[i].minimodem).c_str());
      continue;
    }
    std::vector<const Row*> members;
    std::vector<const Copy*> ours, fl, mm;
    for (std::size_t j = i; j < rows.size(); ++j) {
      if (rows[j].group != r.group) continue;
      shown[j] = true;
      members.push_back(&rows[j]);
      ours.push_back(&outcomes[j].ours);
      fl.push_back(&outcomes[j].fldigi);
      mm.push_back(&outcomes[j].minimodem);
    }
    std::printf("| %s | %s | %s | %s | %s |\n", name.c_str(), r.goal.c_str(),
                summary(r, members, ours).c_str(), summary(r, members, fl).c_str(),
                summary(r, members, mm).c_str());
  }
  if (audio > 0) {
    std::printf("| receiver CPU at 8000 Hz | <= 1 %% of a core | %.3f %% | | |\n",
                100.0 * cpu / audio);
  }
  if (audio48 > 0) {
    std::printf("| receiver CPU at 48000 Hz | <= 3 %% of a core | %.3f %% | | |\n",
                100.0 * cpu48 / audio48);
  }
  std::printf("\n(receiver: %.1f s CPU for %.0f s of audio in all rows)\n", cpu + cpu48,
              audio + audio48);
  std::printf("benchmark run time (rows in parallel): %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
  if (!s.curves.empty()) writeCurves(s, rows, outcomes);
  if (s.realSeconds > 0) controllerCpu(o, s.realSeconds);
  return 0;
}
