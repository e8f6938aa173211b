// SPDX-License-Identifier: GPL-3.0-or-later
// The station's speaker on Linux: the PC speaker, else the sound card, else the
// terminal bell, whichever the machine has when the station starts.
//
// How it works: openSpeaker() looks for, in this order,
//   1. the kernel's PC-speaker input device: the first /dev/input/eventN (by N) that is a
//      character device the station may open for writing and whose sound capabilities
//      (EVIOCGBIT of EV_SND) include SND_TONE. A tone is one EV_SND/SND_TONE event
//      carrying the frequency; value 0 stops it.
//   2. the sound card through ALSA's "default" playback device (SpeakerProbe::soundCard),
//      opened without blocking and then written without blocking, 16-bit mono at 44100
//      samples a second or the nearest the card takes, playing the samples of
//      synthesizeTone (tone_synth.h). Only in a build with libasound.
//   3. the terminal bell: BEL on standard output. A terminal cannot play a frequency, so
//      a call rings once: a tone that starts when nothing is sounding rings BEL, the
//      tones queued behind it only keep the time.
// and returns the first that opens, with its name for the title screen.
//
// Timing: tone(hertz, units) waits until the tone before it has ended, starts its own
// and returns while it sounds. For the PC speaker and the bell the station keeps the
// tone's end time on the monotonic clock (ToneTimeline) and sleeps (nanosleep) until it.
// The tones of a call follow one another without a gap: each starts at the instant the
// one before ends, not when the station woke, so the waits do not add up. The station
// is therefore held for all tones of the call but the last, which is still sounding when
// the station goes on.
//   - PC speaker: the last tone has to be stopped when nobody is waiting for it, so each
//     PcSpeaker owns one helper thread that does nothing but sleep until the current
//     tone's end (plus kStopGraceMs) and write the stop event, unless a newer tone has
//     taken over by then. It runs with every signal blocked, so stop signals keep going
//     to the station's own thread. The destructor ends it and silences the speaker.
//   - Sound card: the card keeps its own time. tone() waits until what is queued on the
//     card has at most one period plus 10 ms left to play, then queues the whole tone,
//     so the card never runs dry inside a call. A tone longer than the card's buffer
//     (about a quarter second) holds the station until its rest fits.
//   - Bell: only the timeline; nothing sounds in between.
// beep() sounds 800 Hz for kBeepUnits at once on the speaker or card (a tone() right
// after it waits for its end) and writes one BEL on the bell; it never waits itself.
// A tone of fewer than 1 unit sounds nothing and returns at once; a frequency the device
// cannot play (not above 0, or above what it carries) is a rest of the same length.
//
// Failures: none reach the station; the call is a courtesy to the SysOp, not part of the
// mailbox. Opening tries the next choice when one fails (the sound card is opened
// without blocking, so a machine without a card never hangs the start). A device that
// fails while the station runs (the speaker device gone, the card stalled for more than
// a second or gone) is given up, and the terminal bell takes its place for good. A write
// to the bell that fails is ignored, as the screen ignores a vanished terminal. The one
// exception is a stop signal arriving during a wait: it throws StopRequested
// (terminal.h), as the station's other waits do.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/speaker.h"

namespace vok {

// The beep's frequency in hertz and its length in tone units.
inline constexpr int kBeepHertz = 800;
inline constexpr int kBeepUnits = 2;

// How long the PC speaker's last tone sounds past its end before the helper stops it, in
// milliseconds: time for the station, waking at the end, to start the next tone first.
inline constexpr double kStopGraceMs = 2.0;

// Where openSpeaker looks; the defaults are the real machine's.
struct SpeakerProbe {
  std::string inputDir = "/dev/input";  // holds the event devices event0, event1, ...
  bool trySoundCard = true;             // false: skip ALSA (always skipped without it)
  std::string soundCard = "default";    // the ALSA playback device
  int bellFd = STDOUT_FILENO;           // where the bell and every fallback ring
};

// Opens the best speaker the machine has, as above; never fails, the bell always opens.
// When chosenName is given, it receives e.g. "pc speaker /dev/input/event3",
// "sound card (ALSA default)" (the ALSA device's name in the brackets) or "terminal bell".
std::unique_ptr<Speaker> openSpeaker(std::string* chosenName);
std::unique_ptr<Speaker> openSpeaker(const SpeakerProbe& probe, std::string* chosenName);

// The first event device in `dir` that can play tones, opened for writing, and its path
// in *path; -1 when there is none.
int openToneDevice(const std::string& dir, std::string* path);

// The sound card through the ALSA playback device `device` ("default" on a station), or
// nullptr when the build has no ALSA or the card does not open; the bell that takes over
// when the card fails rings on bellFd.
std::unique_ptr<Speaker> openSoundCard(const std::string& device, int bellFd);

// Whether this build can play on a sound card (was built with libasound).
bool soundCardBuilt();

// Milliseconds on the monotonic clock.
double monotonicMs();

// When the tones sound. Keeps the end of the current sound on the monotonic clock.
class ToneTimeline {
 public:
  struct Slot {
    double startMs;  // monotonic
    double endMs;
    bool startsRun;  // nothing was sounding when it was booked
  };
  // Sleeps until the sound before has ended, then books `ms` from that end (or from now
  // when nothing was sounding, or the station woke more than kLateMs late).
  Slot book(double ms);
  // Books `ms` from now at once, cutting off whatever was sounding.
  Slot bookNow(double ms);

  static constexpr double kLateMs = 10.0;

 private:
  double endMs_ = 0.0;
};

// The terminal bell on fd.
class BellSpeaker : public Speaker {
 public:
  explicit BellSpeaker(int fd = STDOUT_FILENO) : fd_(fd) {}
  void beep() override;
  void tone(int hertz, int units) override;

 private:
  void ring();

  int fd_;
  ToneTimeline timeline_;
};

// The PC speaker through its input device, an fd open for writing that this owns.
class PcSpeaker : public Speaker {
 public:
  explicit PcSpeaker(int deviceFd, int bellFd = STDOUT_FILENO);
  ~PcSpeaker() override;
  PcSpeaker(const PcSpeaker&) = delete;
  PcSpeaker& operator=(const PcSpeaker&) = delete;

  void beep() override;
  void tone(int hertz, int units) override;

 private:
  void start(int hertz, double endMs);  // with mutex_ held
  bool send(int hertz);                 // one SND_TONE event; false when the device failed
  void runStopper();
  void wakeStopper();

  int fd_;
  BellSpeaker bell_;  // takes over when the device fails
  bool failed_ = false;
  ToneTimeline timeline_;

  std::mutex mutex_;        // guards the fields below and writes to fd_
  double stopAtMs_ = 0.0;   // monotonic
  bool stopArmed_ = false;  // a tone is sounding that the helper must stop
  bool quit_ = false;
  int wakeFd_ = -1;  // eventfd: a new stop time or quit_
  std::thread stopper_;
};

}  // namespace vok
