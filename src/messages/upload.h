// SPDX-License-Identifier: GPL-3.0-or-later
// ".WRITE": the user names a message and sends its text line by line, ending with a
// line that begins ".END" (keep it) or ".ABO" (throw away what this upload added).
// The station stays in receive throughout and stores each line as it completes; when
// more than 128 characters wait it pauses the controller (DC3) and restarts it (DC1)
// once fewer than 128 wait. A missing or illegal name is read to its end line by the
// refused-upload drain and answered with the refusal; so is every other write that
// cannot store (a protected name, a name that is no message file, a full disk), so
// that no line of a refused upload is ever taken as a command.
//
// Bounds: a line is stored in pieces of kLineBound characters as it grows, so no text
// is lost and memory stays flat however long a line without an end is; a piece is
// never an end line. A refused upload's line keeps its first kLineBound characters.
// A message never grows past StationOptions::maxMessageBytes, and an upload always
// leaves StationOptions::diskReserveBytes free on the disk: a line that would break
// either is not stored, the message keeps the whole lines before it, and the rest of
// the upload is read to its end line (.END or .ABO) and answered with what happened.
// A full or write-protected disk (61, 70) ends an upload the same way (the trap's
// refuseUpload), with the lines before it kept.
//
// Line ends: a remote station ends its lines with CR LF. A line feed that comes
// directly after the carriage return that ended a line (the command line's own
// included) belongs to that line end: it is not stored, and the next line's ".END" or
// ".ABO" still counts. A line feed anywhere else is text.
//
// Time-out: an upload with nothing arriving for kUploadTimeoutPasses (an end line lost to
// noise) keeps the whole lines it stored, synced, drops the line it was assembling, and
// signs off as the command loop's time-out does; a refused upload signs off the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "state/states.h"
#include "station/station.h"

namespace vok {

// Characters waiting above which the controller is paused, and below which it restarts.
inline constexpr std::size_t kFlowThreshold = 128;

// Characters of a line held before they are stored (or, when refused, dropped).
inline constexpr std::size_t kLineBound = 1024;
// Passes with nothing arriving after which an upload, or a refused one, ends as a
// silent login does: the command loop's time-out, about three minutes.
inline constexpr std::uint32_t kUploadTimeoutPasses = 35000;

// Bytes at the end of a message searched for a Ctrl-Z end mark to write over.
inline constexpr std::size_t kEndMarkWindow = 128;

// Bytes this upload has added to its message so far.
std::uint64_t uploadedBytes(UploadFile& up);

// ".WRITE": takes the name from `commandLine` and opens the message; continues in the
// upload or the drain.
StateId writeMessage(Station& st, const std::string& commandLine);
// The upload loop.
StateId upload(Station& st);
// The refused-upload drain.
StateId refusedUpload(Station& st);

// Ends a write as refused: closes the message, if one is open, with the whole lines it
// has (synced), restarts a paused controller, and leaves for the drain, which answers
// the end line (.END or .ABO) with `lines` and, when a message was open, a line saying
// what became of its earlier lines. Never fails: a failed sync only changes that line.
StateId refuseUpload(Station& st, std::vector<std::string> lines);

// The upload's answer to a failure that met it at `where`; nothing when the failure is
// not one it answers:
//   52 or 5 while uploading (no name, an illegal one): the refused-upload drain
//   53 as the message is opened (the name is a FIFO, a directory, a link): the upload
//     ends as refused, nothing written, its text read to the end line and dropped
//   61 or 70 as the message is opened or a line stored: the upload ends as refused, its
//     whole lines kept, with a line saying why; as it is saved or thrown away: a reply
//     saying what may not have been done, and the prompt
std::optional<StateId> uploadFailureReply(Station& st, int failureCode, Location where);

// An upload ends without its end line (the line went away, the SysOp ended the session
// or took the station off the air: `why`, as the log says it): the message keeps the
// whole lines it stored, synced (a new message that stored nothing is removed), and the
// log says so. Nothing happens when no upload is open.
void cutOffUpload(Station& st, const std::string& why);

}  // namespace vok
