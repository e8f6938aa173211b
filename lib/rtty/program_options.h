// SPDX-License-Identifier: GPL-3.0-or-later
// What the RTTY programs share: the modem's, the audio's and the push-to-talk's
// command-line options, which fail with a message naming the option.
//
// Each add... puts its options on the program's parser (options/option_parser.h), to
// fill the given struct as the command line is read. A bad value throws BadOption
// naming the option and what it wants.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "controller/program.h"
#include "options/option_parser.h"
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

void addModemOptions(options::Parser& parser, ModemOptions& modem);
void addAudioOptions(options::Parser& parser, AudioOptions& audio);
void addPttOptions(options::Parser& parser, PttOptions& ptt);
// Checks the modem's settings and that exactly one audio source was chosen.
void checkOptions(const ModemOptions& modem, const AudioOptions& audio);

extern const char* const kModemUsage;
extern const char* const kAudioUsage;
extern const char* const kPttUsage;

std::unique_ptr<AudioDevice> openAudio(const AudioOptions& audio, int sampleRate);

}  // namespace vok::rtty
