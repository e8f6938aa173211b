// SPDX-License-Identifier: GPL-3.0-or-later
#include "messages/message_store.h"

#include "base/chars.h"
#include "link/controller.h"
#include "messages/disk_retry.h"
#include "messages/listing.h"
#include "messages/message_names.h"
#include "state/session_log.h"

namespace vok {

namespace {

// Carries out the list, read and delete commands and words the replies to their failures. A
// command notes its step in st.step before it touches the disk, and read and delete put the name
// in currentName first; messageFailureReply builds its answer from such a step and that name. Disk
// steps run under withDiskRetry, while sending stays outside it, so a repeated disk step puts
// nothing on the air twice.
constexpr std::size_t kRelayPiece = 4096;  // bytes read from the file at a time

}  // namespace

std::size_t relayFile(Controller& controller, ReadFile& file) {
  std::size_t sent = 0;
  for (;;) {
    const std::string piece = withDiskRetry([&] { return file.read(kRelayPiece); });
    // A Ctrl-Z at offset 10 of a piece lets 10 bytes out and ends the relay; the mark itself is
    // not sent.
    const std::size_t end = piece.find(kCtrlZ);
    const std::string text = end == std::string::npos ? piece : piece.substr(0, end);
    controller.sendPaced(text);
    sent += text.size();
    // An empty piece is the end of the file. A short one is not taken as the end and just costs
    // another read.
    if (piece.empty() || end != std::string::npos) return sent;
  }
}

StateId listMessages(Station& st, const std::string& /*commandLine*/) {
  FileStore& files = st.dev.files;
  st.step = Location::ListWrite;
  // The listing goes to the file line by line as the directory is read.
  withDiskRetry([&] {
    // The whole build is one retried step: after an I/O error it starts again with a new name list
    // and a newly opened replacement, instead of appending to the failed attempt. The commit comes
    // last, once all lines are in.
    const NameList names = files.listPlain();
    const auto listing = files.openReplacement(kListingFile);
    writeWideListing(names, files.freeBytes(), [&](const std::string& l) { listing->append(l); });
    listing->commit();
  });
  st.dev.screen.clear();
  // Keyed up after the listing is built, so a failure in ListWrite meets an unkeyed transmitter
  // and one in ListRelay a keyed one; the replies cope with both.
  st.controller.startTransmission();
  st.step = Location::ListRelay;
  const auto file = withDiskRetry([&] { return files.openRead(kListingFile); });
  relayFile(st.controller, *file);
  clearLineState(st.s);
  return StateId::PromptStep;
}

StateId readMessage(Station& st, const std::string& commandLine) {
  SessionState& s = st.s;
  s.activity = Activity::Reading;
  st.controller.startTransmission();
  const auto name = takeName(commandLine);
  if (!name) return illegalNameReply(st.controller, s.currentName);
  // Kept before the check, so the refusal quotes the name as received, not folded.
  s.currentName = *name;
  if (!isLegalName(*name)) return illegalNameReply(st.controller, s.currentName);
  st.step = Location::ReadOpen;
  const auto file = withDiskRetry([&] { return st.dev.files.openRead(messageFile(*name)); });
  st.step = Location::ReadRelay;
  const std::size_t sent = relayFile(st.controller, *file);
  // Reached after the full relay; a failure part way leaves no "read" record.
  st.log.record("read " + *name + ": " + std::to_string(sent) + " bytes");
  return StateId::PromptStep;
}

StateId deleteMessage(Station& st, const std::string& commandLine) {
  SessionState& s = st.s;
  // Deleting counts as Reading too, since messageFailureReply answers a bad file name (52) just
  // for that activity.
  s.activity = Activity::Reading;
  const auto name = takeName(commandLine);
  if (!name) return illegalNameReply(st.controller, s.currentName);
  s.currentName = *name;
  if (!isLegalName(*name)) return illegalNameReply(st.controller, s.currentName);
  if (isProtected(st.options.protectedNames, *name)) {
    st.log.record("refused: delete " + *name + ", a protected message");
    st.step = Location::DeleteReply;
    st.controller.startTransmission();
    st.controller.sendLine("== " + s.currentName + " is protected: it cannot be deleted");
    return StateId::PromptStep;
  }
  st.step = Location::DeleteFile;
  // The file goes before the key-up, so "was deleted" is sent after the removal has succeeded; a
  // failure leaves from here with its own reply still to key up.
  withDiskRetry([&] { st.dev.files.remove(messageFile(*name)); });
  st.log.record("deleted " + *name);
  st.step = Location::DeleteReply;
  st.controller.startTransmission();
  st.controller.sendLine("== " + s.currentName + " was deleted from disk");
  return StateId::PromptStep;
}

namespace {

// A reply's key-up, unless the command that failed has keyed the transmitter already
// (.READ keys up before it looks at the name): a second one would send the transmit
// command "x" on the air between two headers.
void keyUpUnlessKeyed(Controller& controller) {
  if (!controller.transmitting()) controller.startTransmission();
}

}  // namespace

StateId illegalNameReply(Controller& controller, const std::string& name) {
  keyUpUnlessKeyed(controller);
  controller.sendLine("== " + name + " is not a legal filename");
  controller.sendLine("== A filename can contain letters and numbers only");
  return StateId::PromptStep;
}

namespace {

StateId notFoundReply(Controller& controller, const std::string& name) {
  keyUpUnlessKeyed(controller);
  controller.sendLine("== " + name + " was not found on disk");
  return StateId::PromptStep;
}

StateId diskReply(Controller& controller, Location& step, const std::string& line) {
  // From here a failure belongs to the reply, no longer to the disk step that led to it.
  step = Location::TrapReply;
  keyUpUnlessKeyed(controller);
  controller.sendLine(line);
  return StateId::PromptStep;
}

}  // namespace

std::optional<StateId> messageFailureReply(Controller& controller, const SessionState& s,
                                           Location& step, int failureCode, Location where) {
  const int c = failureCode;
  // In any other activity 52 falls through to the disk test below and gives nothing.
  if (c == code::kBadFileName && s.activity == Activity::Reading)
    return illegalNameReply(controller, s.currentName);
  if (c == code::kFileNotFound) return notFoundReply(controller, s.currentName);
  if (c == code::kBadRequest) return illegalNameReply(controller, s.currentName);
  // Past this line the code is 61 or 70, the two that diskTrouble has words for.
  if (!isDiskTrouble(c)) return std::nullopt;
  const std::string& name = s.currentName;
  const std::string why = diskTrouble(c);
  switch (where) {
    case Location::ListWrite:
    case Location::ListRelay:
      return diskReply(controller, step, "== The message list could not be made: " + why);
    case Location::ReadOpen:
      return diskReply(controller, step, "== " + name + " could not be read: " + why);
    case Location::DeleteFile:
      return diskReply(controller, step, "== " + name + " could not be deleted: " + why);
    // ReadRelay ends here too: a disk trouble in the middle of a message gets no reply line from
    // this function.
    default:
      return std::nullopt;
  }
}

}  // namespace vok
