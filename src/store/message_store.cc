/*
 * Carries out the directory, read and delete commands and words their refusals. Each command sets
 * st.step before its disk work, so that a failure can be placed, runs that work through
 * withDiskRetry, and ends at the prompt step. The replies name the message through currentName,
 * which must therefore be set before the disk is touched.
 */
#include "store/message_store.h"

#include "base/chars.h"
#include "link/controller.h"
#include "link/tick_clock.h"
#include "store/disk_retry.h"
#include "store/listing.h"
#include "store/message_names.h"

namespace vok {

void relayFile(Station& st, const std::string& bytes) {
  // Without an end mark find gives npos, and substr then takes the whole text.
  sendPaced(st, bytes.substr(0, bytes.find(kCtrlZ)));
}

StateId listMessages(Station& st) {
  FileStore& files = st.dev.files;
  st.step = Location::ListWrite;
  // The directory and free space are read inside the retried step, so another attempt lists them
  // afresh.
  withDiskRetry(
      [&] { files.writeAll(kListingFile, wideListing(files.listPlain(), files.freeBytes())); });
  st.dev.screen.clear();
  startTransmission(st);
  st.step = Location::ListRelay;
  relayFile(st, withDiskRetry([&] { return files.readAll(kListingFile); }));
  clearLineState(st.s);
  return StateId::PromptStep;
}

StateId readMessage(Station& st) {
  SessionState& s = st.s;
  s.activity = Activity::Reading;
  startTransmission(st);
  const auto name = takeName(s.commandLine);
  if (!name) return illegalNameReply(st);
  // Stored before the legality check, because the refusal quotes it.
  s.currentName = *name;
  if (!isLegalName(*name)) return illegalNameReply(st);
  st.step = Location::ReadOpen;
  const std::string text = withDiskRetry([&] { return st.dev.files.readAll(messageFile(*name)); });
  st.step = Location::ReadRelay;
  relayFile(st, text);
  return StateId::PromptStep;
}

StateId deleteMessage(Station& st) {
  SessionState& s = st.s;
  s.activity = Activity::Reading;
  const auto name = takeName(s.commandLine);
  if (!name) return illegalNameReply(st);
  s.currentName = *name;
  if (!isLegalName(*name)) return illegalNameReply(st);
  st.step = Location::DeleteFile;
  withDiskRetry([&] { st.dev.files.remove(messageFile(*name)); });
  st.step = Location::DeleteReply;
  // Transmission starts only after the removal has returned, so the confirmation is never sent for
  // a failed one.
  startTransmission(st);
  sendLine(st, "== " + s.currentName + " was deleted from disk");
  return StateId::PromptStep;
}

StateId illegalNameReply(Station& st) {
  // readMessage has already made this call when it comes here, deleteMessage has not.
  startTransmission(st);
  sendLine(st, "== " + st.s.currentName + " is not a legal filename");
  sendLine(st, "== A filename can contain letters and numbers only");
  return StateId::PromptStep;
}

StateId notFoundReply(Station& st) {
  startTransmission(st);
  sendLine(st, "== " + st.s.currentName + " was not found on disk");
  return StateId::PromptStep;
}

}  // namespace vok
