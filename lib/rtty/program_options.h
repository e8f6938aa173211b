// SPDX-License-Identifier: GPL-3.0-or-later
// What the RTTY programs share: the modem's, the audio's and the push-to-talk's
// command-line options, which fail with a message naming the option.
//
// Options are parsed one at a time: each parser takes the option at argv[i] (and its
// value) when it is one of its own, and returns false otherwise. A bad value throws
// BadOption naming the option and what it wants.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "controller/program.h"
#include "rtty/audio_device.h"
#include "rtty/modem_options.h"
#include "rtty/ptt.h"

namespace vok::rtty {

using controller::BadOption;
using controller::number;

struct AudioOptions {
  std::optional<std::string> link;    // the audio link's socket
  std::optional<std::string> alsa;    // the ALSA device
  std::optional<std::string> wavIn;   // heard from this file
  std::optional<std::string> wavOut;  // sent to this file
  double seconds = 10;                // of silence heard when there is no input file
};

// The argument at argv[i]; i moves past what was taken.
class Arguments {
 public:
  Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}
  bool more() const { return i_ < argc_; }
  const std::string& current() const { return current_; }
  // Moves to the next option.
  const std::string& next() { return current_ = argv_[i_++]; }
  // The current option's value.
  std::string value();

 private:
  int argc_;
  char** argv_;
  int i_ = 1;
  std::string current_;
};

bool parseModemOption(Arguments& args, ModemOptions& modem);
bool parseAudioOption(Arguments& args, AudioOptions& audio);
bool parsePttOption(Arguments& args, PttOptions& ptt);
// Checks the modem's settings and that exactly one audio source was chosen.
void checkOptions(const ModemOptions& modem, const AudioOptions& audio);

extern const char* const kModemUsage;
extern const char* const kAudioUsage;
extern const char* const kPttUsage;

std::unique_ptr<AudioDevice> openAudio(const AudioOptions& audio, int sampleRate);

}  // namespace vok::rtty
