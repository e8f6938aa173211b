// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/program_options.h"

namespace vok::rtty {

// Registers command-line options on a parser as callbacks that write straight into the caller's
// structs, then checks the choice and opens the audio it names. Values are checked one at a time
// as they are read, and checkOptions judges them together afterwards. It has to run after parsing
// and before openAudio, which takes the first source it finds set. The callbacks hold references,
// so the structs must outlive the parser's use of them.
const char* const kModemUsage =
    "modem:\n"
    "  --sample-rate HZ    the sound card's: 8000 (default), 11025, 22050, 44100,\n"
    "                      48000, others from 8000 to 192000\n"
    "  --baud B            45.45 (default), 50 or 75\n"
    "  --mark HZ           the mark tone (default 2125)\n"
    "  --shift HZ          between mark and space (default 170)\n"
    "  --reverse           mark on the higher tone\n"
    "  --stop-bits N       sent: 1, 1.5 (default) or 2 (any from 1 to 2 is heard)\n"
    "  --figures SET       us (default) or ita2\n"
    "  --capture HZ        receive: search for a caller this far off the mark (default\n"
    "                      200, 0: none); the transmitter stays on its own tones\n"
    "  --no-unshift        receive: a space does not fall back to letters\n";
// The 10 seconds named here is the initial value of AudioOptions::seconds, so the two have to
// change together.
const char* const kAudioUsage =
    "audio (one of):\n"
    "  --audio-link PATH   the audio link's socket (vok232-audiolink)\n"
    "  --alsa DEVICE       the sound card (default, hw:1, plughw:CARD=Device...)\n"
    "  --wav-in FILE       hear this WAV file (16-bit PCM, any rate), as fast as it goes\n"
    "  --wav-out FILE      write what is sent to this WAV file (with --wav-in, or alone\n"
    "                      with --seconds S of silence heard)\n"
    "  --seconds S         with --wav-out alone: how long the silence heard lasts\n"
    "                      (default 10)\n";
// The defaults named here, none and model 1, come from the initial values in PttOptions; a change
// to either belongs in both places.
const char* const kPttUsage =
    "push-to-talk (Hamlib):\n"
    "  --ptt TYPE          none (VOX, default), cat, rts, dtr or cm108\n"
    "  --rig-model N       Hamlib's rig model (default 1, the dummy rig)\n"
    "  --rig-device PATH   the rig's CAT port, for cat\n"
    "  --rig-speed BAUD    the CAT port's speed\n"
    "  --ptt-device PATH   the serial port (rts, dtr) or /dev/hidrawN (cm108)\n";

void addModemOptions(options::Parser& p, ModemOptions& m) {
  p.value("sample-rate", [&m](const std::string& v) {
    // The bounds are checked before the cast, so the value fits an int; a fraction is cut off.
    m.sampleRate =
        static_cast<int>(number("--sample-rate", v, 8000, 192000, "a rate from 8000 to 192000"));
  });
  // The range is wider than the rates the message names: it stops absurd values here, and
  // modem.check() has its say later, in checkOptions.
  p.value("baud",
          [&m](const std::string& v) { m.baud = number("--baud", v, 1, 1000, "45.45, 50 or 75"); });
  p.value("mark",
          [&m](const std::string& v) { m.mark = number("--mark", v, 1, 20000, "a tone in Hz"); });
  p.value("shift",
          [&m](const std::string& v) { m.shift = number("--shift", v, 1, 5000, "a shift in Hz"); });
  p.flag("reverse", [&m] { m.reverse = true; });
  p.value("stop-bits", [&m](const std::string& v) {
    m.stopBits = number("--stop-bits", v, 0, 10, "1, 1.5 or 2");
  });
  p.value("capture", [&m](const std::string& v) {
    m.captureHz = number("--capture", v, 0, 1000, "hertz from 0 to 1000");
  });
  p.flag("no-unshift", [&m] { m.unshiftOnSpace = false; });
  p.value("figures", [&m](const std::string& v) {
    if (v != "us" && v != "ita2") throw BadOption("--figures wants us or ita2, not \"" + v + "\"");
    // The test above leaves just two values, so whatever is not us must be ita2. A third set needs
    // a change in both lines.
    m.figures = v == "us" ? Figures::us : Figures::ita2;
  });
}

void addAudioOptions(options::Parser& p, AudioOptions& audio) {
  // Giving a source option sets its optional even when the value is empty. checkOptions counts,
  // and openAudio tests, whether it is set, not what it holds.
  p.value("audio-link", [&audio](const std::string& v) { audio.link = v; });
  p.value("alsa", [&audio](const std::string& v) { audio.alsa = v; });
  p.value("wav-in", [&audio](const std::string& v) { audio.wavIn = v; });
  p.value("wav-out", [&audio](const std::string& v) { audio.wavOut = v; });
  p.value("seconds", [&audio](const std::string& v) {
    audio.seconds = number("--seconds", v, 0, 1e6, "seconds, 0 or more");
  });
}

void addPttOptions(options::Parser& p, PttOptions& ptt) {
  p.value("ptt", [&ptt](const std::string& v) {
    // openPtt tests the same names again for callers that fill PttOptions themselves, so a new
    // type has to be added in both places.
    if (v != "none" && v != "cat" && v != "rts" && v != "dtr" && v != "cm108")
      throw BadOption("--ptt wants none, cat, rts, dtr or cm108, not \"" + v + "\"");
    ptt.type = v;
  });
  p.value("rig-model", [&ptt](const std::string& v) {
    // The upper limit of 1e7 keeps the cast within an int.
    ptt.rigModel = static_cast<int>(number("--rig-model", v, 1, 1e7, "a Hamlib model number"));
  });
  p.value("rig-device", [&ptt](const std::string& v) { ptt.rigDevice = v; });
  p.value("rig-speed", [&ptt](const std::string& v) {
    ptt.rigSpeed = static_cast<int>(number("--rig-speed", v, 1, 1e7, "a serial speed"));
  });
  p.value("ptt-device", [&ptt](const std::string& v) { ptt.pttDevice = v; });
}

void checkOptions(const ModemOptions& modem, const AudioOptions& audio) {
  // The modem's own message is passed on as a BadOption, so it reaches the user the same way as a
  // bad single value. An empty string means that the settings fit together.
  if (const std::string bad = modem.check(); !bad.empty()) throw BadOption(bad);
  // The two WAV options count as one source because one device serves both. --wav-in with
  // --wav-out gives 1 and passes; --alsa with --wav-out gives 2 and is refused; no audio option
  // gives 0 and is refused too.
  const int sources =
      (audio.link ? 1 : 0) + (audio.alsa ? 1 : 0) + (audio.wavIn || audio.wavOut ? 1 : 0);
  if (sources != 1) {
    throw BadOption("choose the audio: one of --audio-link, --alsa, or --wav-in/--wav-out");
  }
}

// Relies on checkOptions having passed. Without it, a second source would be ignored in favour of
// the first tested, and with none set the WAV device would be opened with neither file.
std::unique_ptr<AudioDevice> openAudio(const AudioOptions& audio, int sampleRate) {
  if (audio.link) return openLinkAudio(*audio.link, sampleRate);
  if (audio.alsa) return openAlsaAudio(*audio.alsa, sampleRate);
  return openWavAudio(audio.wavIn, audio.wavOut, sampleRate, audio.seconds);
}

}  // namespace vok::rtty
