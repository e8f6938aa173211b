// The RTTY modem's figures: the character error rate of a 2000-character text through
// the audio link (its mixer, 16-bit samples and noise) at each signal-to-noise ratio,
// false characters on ten minutes of noise alone, and CPU. Time is simulated for the
// first two: the audio is computed as fast as the machine goes, so ten minutes of noise
// take seconds. The CPU is measured twice: the receiver alone on the simulated noise,
// and the real vok232-soundctl receiving a remote terminal's text through the real
// audio link in real time for --cpu-seconds (0 skips it).
//
//   build/rtty_cer [--rate 8000|48000] [--seed N] [--cpu-seconds S]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rtty/demodulator.h"
#include "rtty/ita2.h"
#include "rtty/link.h"
#include "rtty/modulator.h"
#include "rtty/noise.h"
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

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sends text at snr through the audio link's mixer and returns what the receiver printed.
std::string throughLink(const ModemOptions& o, const std::string& text, double snr,
                        std::uint64_t seed) {
  Modulator modulator(o);
  Ita2Encoder encoder(o.figures);
  modulator.keyUp();
  for (std::uint8_t code : encoder.encode(text)) modulator.send(code);
  modulator.keyDown();
  LinkMixer link(o.sampleRate, o.level, snr, seed);
  Demodulator demodulator(o);
  Ita2Decoder decoder(o.figures);
  const auto n = static_cast<std::size_t>(o.sampleRate / 50);
  std::vector<float> sent(n, 0.0f), heard(n);
  std::vector<short> pcm(n);
  std::vector<std::uint8_t> codes;
  std::string printed;
  // A second of noise before and after the transmission.
  const std::size_t tail = static_cast<std::size_t>(o.sampleRate);
  std::size_t after = 0;
  for (std::size_t before = 0; after < tail;) {
    if (before < tail) {
      std::fill(sent.begin(), sent.end(), 0.0f);
      before += n;
    } else {
      modulator.generate(sent.data(), n);
      if (modulator.idle()) after += n;
    }
    for (std::size_t i = 0; i < n; ++i) pcm[i] = toPcm(sent[i]);
    link.fromPeer(0, pcm.data(), n);
    link.toPeer(1, pcm.data(), n);
    for (std::size_t i = 0; i < n; ++i) heard[i] = fromPcm(pcm[i]);
    codes.clear();
    demodulator.feed(heard.data(), n, codes);
    for (std::uint8_t c : codes) {
      if (const auto ch = decoder.decode(c)) printed += *ch;
    }
  }
  return printed;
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
  for (int i = 1; i < argc; i += 2) {
    const bool known = std::strcmp(argv[i], "--rate") == 0 || std::strcmp(argv[i], "--seed") == 0 ||
                       std::strcmp(argv[i], "--cpu-seconds") == 0;
    if (!known || i + 1 >= argc) {
      std::fprintf(stderr,
                   "usage: rtty_cer [--rate HZ] [--seed N] [--cpu-seconds S]\n"
                   "  --rate HZ         the sampling rate (default 8000)\n"
                   "  --seed N          the text's and the noise's seed (default 1)\n"
                   "  --cpu-seconds S   real seconds of the controller's CPU measurement, 0: none "
                   "(default 20)\n");
      return 2;
    }
    if (std::strcmp(argv[i], "--rate") == 0) o.sampleRate = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seed") == 0) seed = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--cpu-seconds") == 0) realSeconds = std::atof(argv[i + 1]);
  }
  if (const std::string bad = o.check(); !bad.empty()) {
    std::fprintf(stderr, "rtty_cer: %s\n", bad.c_str());
    return 2;
  }
  const std::string text = sampleText(seed);
  std::printf("RTTY %g baud, %g Hz shift, mark %g Hz, %d Hz sampling, %zu characters\n", o.baud,
              o.shift, o.markTone(), o.sampleRate, text.size());
  std::printf("%8s %8s %8s\n", "SNR dB", "errors", "CER %");
  for (double snr : {20.0, 10.0, 6.0, 3.0, 0.0, -3.0, -6.0, -9.0}) {
    const std::string heard = throughLink(o, text, snr, seed + 17);
    const std::size_t errors = editDistance(text, heard);
    std::printf("%8.0f %8zu %8.2f\n", snr, errors,
                100.0 * static_cast<double>(errors) / static_cast<double>(text.size()));
  }

  // Ten minutes of noise alone, at the level of a 0 dB signal.
  Demodulator demodulator(o);
  Noise noise(o.sampleRate, o.level, 0, seed + 99);
  std::vector<float> block(static_cast<std::size_t>(o.sampleRate / 50));
  std::vector<std::uint8_t> codes;
  const std::size_t total = static_cast<std::size_t>(o.sampleRate) * 600;
  const double start = cpuSeconds();
  for (std::size_t done = 0; done < total; done += block.size()) {
    std::fill(block.begin(), block.end(), 0.0f);
    noise.add(block.data(), block.size());
    demodulator.feed(block.data(), block.size(), codes);
  }
  const double used = cpuSeconds() - start;
  std::printf("noise alone, 600 s: %zu false characters (%llu framed and squelched)\n",
              codes.size(), static_cast<unsigned long long>(demodulator.squelched()));
  std::printf(
      "receiver CPU (noise generation included): %.3f s for 600 s of audio = %.3f %% of a core\n",
      used, 100.0 * used / 600.0);
  if (realSeconds > 0) controllerCpu(o, realSeconds);
  return 0;
}
