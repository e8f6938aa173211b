// SPDX-License-Identifier: GPL-3.0-or-later
// The serial line's far end: a pseudo-terminal whose slave side the station opens as
// its port, and an optional symbolic link naming it.
//
// How it works: the master side is the controller's end; the stand-in reads what the
// station writes from it and writes what the controller passes back. The slave side is
// put in raw mode (every byte passes unchanged, DC1 and DC3 included) and kept open by
// the stand-in itself, so the pseudo-terminal and its settings survive the station
// closing and reopening its port. The master is non-blocking.
//
// Every constructor that fails throws std::runtime_error naming the step and the
// system's reason; the destructors never fail.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

namespace vok::controller {

// Raw mode for a pseudo-terminal's end: every byte passes unchanged (no echo, no line
// editing, no signal keys, no flow control, no translation), eight bits, and a read
// waits for one byte.
void makeRaw(termios& t);

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int masterFd() const { return master_; }
  // The path the station opens, /dev/pts/N.
  const std::string& slavePath() const { return slavePath_; }

  // Holds the station's writes back (hold) or lets them go, as a controller does with
  // clear-to-send: while held, the kernel takes nothing more from the station (a write
  // on its non-blocking port gives EAGAIN, poll shows no POLLOUT). Without it the
  // kernel would take some 20 KB that the controller does not read. Throws
  // std::runtime_error when the line refuses.
  void holdStation(bool hold);

  // Writes `bytes` to the station after what is held from earlier calls, as far as the
  // line takes them now; the rest is held for the next call (an empty `bytes` passes on
  // only what is held). Past kHeldMax bytes, for a station that does not read, `bytes`
  // are dropped instead: returns how many were, 0 when they were taken.
  std::size_t passToStation(const std::string& bytes);
  // Whether bytes are held: wait for POLLOUT on the master, then call passToStation.
  bool holdsForStation() const { return !held_.empty(); }

  static constexpr std::size_t kHeldMax = 1 << 16;

 private:
  int master_ = -1;
  int slave_ = -1;  // held so that the station's close never hangs the line up
  std::string slavePath_;
  std::string held_;  // passed on, not yet taken by the line
};

// A symbolic link at `path` to `target`. An older symbolic link at `path` that leads
// nowhere (left by a stand-in that was killed) is replaced. A link that leads to
// something that is there may be another stand-in's, in use: it is left alone and the
// constructor fails, as it does for anything else at `path` (a file, a directory). The
// destructor removes the link if it still points to `target`, so only a link this
// stand-in made is ever removed.
class DeviceLink {
 public:
  DeviceLink(std::string path, std::string target);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

 private:
  std::string path_;
  std::string target_;
};

}  // namespace vok::controller
