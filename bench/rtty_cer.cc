// The RTTY modem's figures: the character error rate of a 2000-character text through
// the audio link's noise at each signal-to-noise ratio, false characters on ten minutes
// of noise alone, and the receiver's CPU at 8 kHz. Time is simulated: the audio is
// computed as fast as the machine goes, so ten minutes of noise take a few seconds.
//
//   build/rtty_cer [--rate 8000|48000] [--seed N]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rtty/demodulator.h"
#include "rtty/ita2.h"
#include "rtty/modulator.h"
#include "rtty/noise.h"

namespace {

using namespace vok::rtty;

// A text of 2000 characters as a mailbox carries it: words, figures, punctuation and
// line ends, upper case as ITA2 has it.
std::string sampleText(std::uint64_t seed) {
  const char* words[] = {"THE", "QUICK", "BROWN", "FOX", "JUMPS", "OVER", "LAZY", "DOG",
                         "CQ", "DE", "RST", "599", "73", "QTH", "NAME", "RIG", "ANT",
                         "14.080", "MHZ", "1200Z", "(QSL?)", "TNX", "FER", "CALL", "-",
                         "5/9", "OK,", "BK", "K."};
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

// Sends text at snr through noise and returns what the receiver printed.
std::string throughNoise(const ModemOptions& o, const std::string& text, double snr,
                         std::uint64_t seed) {
  Modulator modulator(o);
  Ita2Encoder encoder(o.figures);
  modulator.keyUp();
  for (std::uint8_t code : encoder.encode(text)) modulator.send(code);
  modulator.keyDown();
  Noise noise(o.sampleRate, o.level, snr, seed);
  Demodulator demodulator(o);
  Ita2Decoder decoder(o.figures);
  std::vector<float> block(static_cast<std::size_t>(o.sampleRate / 50));
  std::vector<std::uint8_t> codes;
  std::string heard;
  // A second of noise before and after the transmission.
  const std::size_t tail = static_cast<std::size_t>(o.sampleRate);
  std::size_t after = 0;
  for (std::size_t before = 0; after < tail;) {
    if (before < tail) {
      std::fill(block.begin(), block.end(), 0.0f);
      before += block.size();
    } else {
      modulator.generate(block.data(), block.size());
      if (modulator.idle()) after += block.size();
    }
    noise.add(block.data(), block.size());
    codes.clear();
    demodulator.feed(block.data(), block.size(), codes);
    for (std::uint8_t c : codes) {
      if (const auto ch = decoder.decode(c)) heard += *ch;
    }
  }
  return heard;
}

}  // namespace

int main(int argc, char** argv) {
  ModemOptions o;
  std::uint64_t seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rate") == 0) o.sampleRate = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seed") == 0) seed = std::strtoull(argv[i + 1], nullptr, 10);
  }
  if (const std::string bad = o.check(); !bad.empty()) {
    std::fprintf(stderr, "rtty_cer: %s\n", bad.c_str());
    return 2;
  }
  const std::string text = sampleText(seed);
  std::printf("RTTY %g baud, %g Hz shift, mark %g Hz, %d Hz sampling, %zu characters\n",
              o.baud, o.shift, o.markTone(), o.sampleRate, text.size());
  std::printf("%8s %8s %8s\n", "SNR dB", "errors", "CER %");
  for (double snr : {20.0, 10.0, 6.0, 3.0, 0.0, -3.0, -6.0, -9.0}) {
    const std::string heard = throughNoise(o, text, snr, seed + 17);
    const std::size_t errors = editDistance(text, heard);
    std::printf("%8.0f %8zu %8.2f\n", snr, errors, 100.0 * static_cast<double>(errors) / static_cast<double>(text.size()));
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
  std::printf("receiver CPU (noise generation included): %.3f s for 600 s of audio = %.3f %% of a core\n",
              used, 100.0 * used / 600.0);
  return 0;
}
