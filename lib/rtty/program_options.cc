// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/program_options.h"

namespace vok::rtty {

const char* const kModemUsage =
    "modem:\n"
    "  --sample-rate HZ    8000 (default) or 48000, and others from 8000 to 192000\n"
    "  --baud B            45.45 (default), 50 or 75\n"
    "  --mark HZ           the mark tone (default 2125)\n"
    "  --shift HZ          between mark and space (default 170)\n"
    "  --reverse           mark on the higher tone\n"
    "  --stop-bits N       1, 1.5 (default) or 2\n"
    "  --figures SET       us (default) or ita2\n"
    "  --capture HZ        receive: search for a caller this far off the mark (default\n"
    "                      200, 0: none); the transmitter stays on its own tones\n"
    "  --no-unshift        receive: a space does not fall back to letters\n";
const char* const kAudioUsage =
    "audio (one of):\n"
    "  --audio-link PATH   the audio link's socket (vok232-audiolink)\n"
    "  --alsa DEVICE       the sound card (default, hw:1, plughw:CARD=Device...)\n"
    "  --wav-in FILE       hear this WAV file (16-bit PCM), as fast as it goes\n"
    "  --wav-out FILE      write what is sent to this WAV file (with --wav-in, or alone\n"
    "                      with --seconds S of silence heard)\n"
    "  --seconds S         with --wav-out alone: how long the silence heard lasts\n"
    "                      (default 10)\n";
const char* const kPttUsage =
    "push-to-talk (Hamlib):\n"
    "  --ptt TYPE          none (VOX, default), cat, rts, dtr or cm108\n"
    "  --rig-model N       Hamlib's rig model (default 1, the dummy rig)\n"
    "  --rig-device PATH   the rig's CAT port, for cat\n"
    "  --rig-speed BAUD    the CAT port's speed\n"
    "  --ptt-device PATH   the serial port (rts, dtr) or /dev/hidrawN (cm108)\n";

std::string Arguments::value() {
  if (i_ >= argc_) throw BadOption(current_ + " needs a value");
  return argv_[i_++];
}

bool parseModemOption(Arguments& a, ModemOptions& m) {
  const std::string& o = a.current();
  if (o == "--sample-rate") {
    m.sampleRate =
        static_cast<int>(number(o, a.value(), 8000, 192000, "a rate from 8000 to 192000"));
  } else if (o == "--baud") {
    m.baud = number(o, a.value(), 1, 1000, "45.45, 50 or 75");
  } else if (o == "--mark") {
    m.mark = number(o, a.value(), 1, 20000, "a tone in Hz");
  } else if (o == "--shift") {
    m.shift = number(o, a.value(), 1, 5000, "a shift in Hz");
  } else if (o == "--reverse") {
    m.reverse = true;
  } else if (o == "--stop-bits") {
    m.stopBits = number(o, a.value(), 0, 10, "1, 1.5 or 2");
  } else if (o == "--capture") {
    m.captureHz = number(o, a.value(), 0, 1000, "hertz from 0 to 1000");
  } else if (o == "--no-unshift") {
    m.unshiftOnSpace = false;
  } else if (o == "--figures") {
    const std::string v = a.value();
    if (v != "us" && v != "ita2") throw BadOption(o + " wants us or ita2, not \"" + v + "\"");
    m.figures = v == "us" ? Figures::us : Figures::ita2;
  } else {
    return false;
  }
  return true;
}

bool parseAudioOption(Arguments& a, AudioOptions& audio) {
  const std::string& o = a.current();
  if (o == "--audio-link") {
    audio.link = a.value();
  } else if (o == "--alsa") {
    audio.alsa = a.value();
  } else if (o == "--wav-in") {
    audio.wavIn = a.value();
  } else if (o == "--wav-out") {
    audio.wavOut = a.value();
  } else if (o == "--seconds") {
    audio.seconds = number(o, a.value(), 0, 1e6, "seconds, 0 or more");
  } else {
    return false;
  }
  return true;
}

bool parsePttOption(Arguments& a, PttOptions& p) {
  const std::string& o = a.current();
  if (o == "--ptt") {
    p.type = a.value();
    if (p.type != "none" && p.type != "cat" && p.type != "rts" && p.type != "dtr" &&
        p.type != "cm108") {
      throw BadOption(o + " wants none, cat, rts, dtr or cm108, not \"" + p.type + "\"");
    }
  } else if (o == "--rig-model") {
    p.rigModel = static_cast<int>(number(o, a.value(), 1, 1e7, "a Hamlib model number"));
  } else if (o == "--rig-device") {
    p.rigDevice = a.value();
  } else if (o == "--rig-speed") {
    p.rigSpeed = static_cast<int>(number(o, a.value(), 1, 1e7, "a serial speed"));
  } else if (o == "--ptt-device") {
    p.pttDevice = a.value();
  } else {
    return false;
  }
  return true;
}

void checkOptions(const ModemOptions& modem, const AudioOptions& audio) {
  if (const std::string bad = modem.check(); !bad.empty()) throw BadOption(bad);
  const int sources =
      (audio.link ? 1 : 0) + (audio.alsa ? 1 : 0) + (audio.wavIn || audio.wavOut ? 1 : 0);
  if (sources != 1) {
    throw BadOption("choose the audio: one of --audio-link, --alsa, or --wav-in/--wav-out");
  }
}

std::unique_ptr<AudioDevice> openAudio(const AudioOptions& audio, int sampleRate) {
  if (audio.link) return openLinkAudio(*audio.link, sampleRate);
  if (audio.alsa) return openAlsaAudio(*audio.alsa, sampleRate);
  return openWavAudio(audio.wavIn, audio.wavOut, sampleRate, audio.seconds);
}

}  // namespace vok::rtty
