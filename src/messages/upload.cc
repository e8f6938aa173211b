// SPDX-License-Identifier: GPL-3.0-or-later
#include "messages/upload.h"

#include <optional>

#include "base/chars.h"
#include "link/console.h"
#include "link/controller.h"
#include "messages/disk_retry.h"
#include "messages/message_names.h"
#include "state/session_log.h"
#include "station/wait_loop.h"

namespace vok {

namespace {

bool startsWith(const std::string& line, const char* prefix) {
  return line.compare(0, 4, prefix) == 0;
}

// Adds one received or typed character (not a carriage return) to the line being
// assembled, leaving out the line feed of a CR LF line end. False when the character
// was left out. Beyond kLineBound characters nothing more is held (the drain's case;
// the upload stores the line's piece before then).
bool takeIntoLine(UploadFile& up, char c) {
  if (c == kLF && up.lfBelongsToLineEnd) {
    up.lfBelongsToLineEnd = false;
    return false;
  }
  up.lfBelongsToLineEnd = false;
  if (up.line.size() >= kLineBound) return false;
  up.line += c;
  return true;
}

std::string sizeText(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// Appends bytes of the line being received to the message, unless that would break
// the size limit or the disk's reserve: then the write is refused. A failure cuts the
// message back to the whole lines before this one, then goes on to the trap.
std::optional<StateId> store(Station& st, const std::string& bytes) {
  UploadFile& up = st.upload;
  const StationOptions& o = st.options;
  const std::string& name = st.s.currentName;
  const std::uint64_t size = up.file->size();
  if (o.maxMessageBytes != 0 && size + bytes.size() > o.maxMessageBytes)
    return refuseUpload(st, {"== Message " + name + " is too long: a message may hold " +
                             sizeText(o.maxMessageBytes)});
  if (st.dev.files.freeBytes() < bytes.size() + o.diskReserveBytes)
    return refuseUpload(st, {"== Message " + name + " was cut short: the disk is full"});
  try {
    withDiskRetry([&] { up.file->append(bytes); });
  } catch (const Failure&) {
    if (up.lineContinues) {
      up.lineContinues = false;
      try {
        up.file->truncate(up.lineStart);
      } catch (const Failure&) {
        // The first failure is the one to report; the trap closes the file.
      }
    }
    throw;
  }
  return std::nullopt;
}

// One character of the upload into its line; a line that reaches kLineBound has its
// piece stored.
std::optional<StateId> takeUploadChar(Station& st, char c) {
  if (!takeIntoLine(st.upload, c) || st.upload.line.size() < kLineBound) return std::nullopt;
  st.step = Location::UploadWriteLine;
  UploadFile& up = st.upload;
  if (!up.lineContinues) up.lineStart = up.file->size();
  if (auto next = store(st, st.upload.line)) return next;
  up.lineContinues = true;
  st.upload.line.clear();
  return std::nullopt;
}

// An upload that ends while the controller is paused restarts it first, or the
// controller would pass nothing more to the station.
void restartController(Controller& controller, Location& step) {
  if (!controller.flowPaused()) return;
  step = Location::UploadFlow;
  controller.resumeInput();
}

// Closes the message of an upload that ends without its end line. A message this upload
// created and left empty is no message: it goes again, so no listing shows it.
void closeUploadFile(UploadFile& up, FileStore& files, const std::string& name) {
  const bool empty = up.file->created() && up.file->size() == 0;
  up.file.reset();
  if (empty) withDiskRetry([&] { files.remove(messageFile(name)); });
}

}  // namespace

std::uint64_t uploadedBytes(UploadFile& up) {
  // The upload began by cutting off the end mark it writes over.
  return up.file->size() - (up.sizeBefore - up.endMarkTail.size());
}

namespace {

StateId saved(Station& st) {
  restartController(st.controller, st.step);
  st.step = Location::UploadSave;
  st.upload.file->sync();
  st.log.record("written " + st.s.currentName + ": " + std::to_string(uploadedBytes(st.upload)) +
                " bytes");
  st.upload.file.reset();
  st.controller.startTransmission();
  st.controller.sendLine("== Message " + st.s.currentName + " has been saved to disk");
  return StateId::PromptStep;
}

// Nothing came for the time-out: keep the whole lines stored so far, then sign off.
StateId timedOut(Station& st) {
  restartController(st.controller, st.step);
  st.step = Location::UploadTimeout;
  UploadFile& up = st.upload;
  if (up.file) {
    // A long line already stored in pieces is half a line too: only whole lines stay.
    if (up.lineContinues) withDiskRetry([&] { up.file->truncate(up.lineStart); });
    up.file->sync();
    closeUploadFile(st.upload, st.dev.files, st.s.currentName);
  }
  up.lineContinues = false;
  st.upload.line.clear();
  st.s.activity = Activity::Idle;
  return StateId::TimeoutSignOff;
}

StateId aborted(Station& st) {
  restartController(st.controller, st.step);
  st.step = Location::UploadAbort;
  UploadFile& up = st.upload;
  if (up.file->created()) {
    up.file.reset();
    withDiskRetry([&] { st.dev.files.remove(messageFile(st.s.currentName)); });
  } else {
    // Back to the message as it was before this upload, end mark included.
    withDiskRetry([&] {
      up.file->truncate(up.sizeBefore - up.endMarkTail.size());
      up.file->append(up.endMarkTail);
      up.file->sync();
    });
    up.file.reset();
  }
  st.upload.line.clear();
  st.log.record("write aborted " + st.s.currentName);
  return StateId::PromptStep;
}

// What a carriage return ending the upload's line does: the state to leave for, or nothing
// when the upload goes on.
std::optional<StateId> handleLine(Station& st) {
  UploadFile& up = st.upload;
  up.lfBelongsToLineEnd = true;
  if (!up.lineContinues) {
    if (startsWith(up.line, ".END")) return saved(st);
    if (startsWith(up.line, ".ABO")) return aborted(st);
  }
  st.step = Location::UploadWriteLine;
  if (auto next = store(st, st.upload.line + "\r\n")) return next;
  up.lineContinues = false;
  st.upload.line.clear();
  return std::nullopt;
}

// The refused upload's end of a line: the refusal on an end line, otherwise the next line.
std::optional<StateId> drainLine(Station& st) {
  SessionState& s = st.s;
  UploadFile& up = st.upload;
  up.lfBelongsToLineEnd = true;
  if (!up.refusal.empty() && (startsWith(up.line, ".END") || startsWith(up.line, ".ABO"))) {
    st.step = Location::DrainReply;
    const std::vector<std::string> lines = std::move(up.refusal);
    up.refusal.clear();
    st.controller.startTransmission();
    for (const std::string& line : lines) st.controller.sendLine(line);
    return StateId::PromptStep;
  }
  if (startsWith(up.line, ".END")) {
    st.step = Location::DrainReply;
    st.controller.startTransmission();
    st.controller.sendLine("== Your message/file was not saved to disk");
    st.controller.sendLine("== " + s.currentName + " is not a legal filename");
    st.controller.sendLine("== A filename can contain letters and numbers only");
    return StateId::PromptStep;
  }
  st.upload.line.clear();
  return std::nullopt;
}

}  // namespace

StateId writeMessage(Station& st, const std::string& commandLine) {
  SessionState& s = st.s;
  s.activity = Activity::Uploading;
  // Nothing of an earlier upload that did not reach its end line counts for this one.
  st.upload.line.clear();
  st.upload.lineContinues = false;
  st.upload.refusal.clear();
  // The command line ended at a carriage return whose line feed may still come.
  st.upload.lfBelongsToLineEnd =
      s.lastKey == std::string(1, kCR) || s.lastChar == std::string(1, kCR);
  const auto name = takeName(commandLine);
  if (!name) return StateId::RefusedUpload;
  s.currentName = *name;
  if (!isLegalName(*name)) return StateId::RefusedUpload;
  if (isProtected(st.options.protectedNames, *name)) {
    st.log.record("refused: write " + *name + ", a protected message");
    return refuseUpload(st, {"== Your message/file was not saved to disk",
                             "== " + *name + " is protected: it cannot be written"});
  }
  st.step = Location::UploadOpen;
  UploadFile& up = st.upload;
  up.file = withDiskRetry([&] { return st.dev.files.openAppend(messageFile(*name)); });
  up.sizeBefore = up.file->size();
  up.endMarkTail.clear();
  const std::string tail = up.file->tail(kEndMarkWindow);
  if (const std::size_t mark = tail.find(kCtrlZ); mark != std::string::npos) {
    up.endMarkTail = tail.substr(mark);
    withDiskRetry([&] { up.file->truncate(up.sizeBefore - up.endMarkTail.size()); });
  }
  return StateId::Upload;
}

namespace {

// The upload's pass: keys and received characters make the message's lines, each stored
// as it ends; the controller is paused while the ring fills and restarted as it empties.
class Upload : public WaitState {
 public:
  explicit Upload(Station& st) : st_(st), quiet_(st.upload.quietPasses) {
    keyStep = Location::UploadRead;
    charStep = Location::UploadRead;
    showLineFeeds = true;
    count = &quiet_;
    limit = kUploadTimeoutPasses;
    quiet_ = 0;
  }

  Turn onKey(const std::string& key) override {
    if (!key.empty()) quiet_ = 0;
    for (char c : key)
      if (const Turn t = take(c); t.leaves()) return t;
    return Turn::goOn();
  }

  void beforeChars() override {
    quiet_ = 0;
    if (st_.controller.charsWaiting() > kFlowThreshold) {
      st_.step = Location::UploadFlow;
      st_.controller.pauseInput();
    }
  }

  Turn onChar(char c) override {
    if (const Turn t = take(c); t.leaves()) return t;
    if (st_.controller.charsWaiting() < kFlowThreshold && st_.controller.flowPaused()) {
      st_.step = Location::UploadFlow;
      st_.controller.resumeInput();
    }
    return Turn::goOn();
  }

  Turn onIdle() override {
    if (++quiet_ == kUploadTimeoutPasses) return Turn::leaveFor(timedOut(st_));
    return Turn::goOn();
  }

 private:
  Turn take(char c) { return Turn::leaveIf(c == kCR ? handleLine(st_) : takeUploadChar(st_, c)); }

  Station& st_;
  std::uint32_t& quiet_;
};

// The refused upload's pass: lines are read and dropped until the end line, which is
// answered with the refusal.
class RefusedUpload : public WaitState {
 public:
  explicit RefusedUpload(Station& st) : st_(st), quiet_(st.upload.quietPasses) {
    keyStep = Location::DrainRead;
    charStep = Location::DrainRead;
    count = &quiet_;
    limit = kUploadTimeoutPasses;
    quiet_ = 0;
  }

  Turn onKey(const std::string& key) override {
    if (!key.empty()) quiet_ = 0;
    for (char c : key) {
      if (c == kCR) return lineEnded();
      takeIntoLine(st_.upload, c);
    }
    return Turn::goOn();
  }

  Turn onChar(char c) override {
    quiet_ = 0;
    if (c == kCR) return lineEnded();
    takeIntoLine(st_.upload, c);
    return Turn::goOn();
  }

  Turn onIdle() override {
    if (++quiet_ == kUploadTimeoutPasses) return Turn::leaveFor(timedOut(st_));
    return Turn::goOn();
  }

 private:
  Turn lineEnded() {
    if (auto next = drainLine(st_)) return Turn::leaveFor(*next);
    return Turn::passOver();
  }

  Station& st_;
  std::uint32_t& quiet_;
};

}  // namespace

StateId upload(Station& st) {
  Upload state(st);
  return runWait(st, state);
}

StateId refusedUpload(Station& st) {
  RefusedUpload state(st);
  return runWait(st, state);
}

StateId refuseUpload(Station& st, std::vector<std::string> lines) {
  UploadFile& up = st.upload;
  if (up.file) {
    bool kept = true;
    std::uint64_t bytes = 0;
    try {
      if (up.lineContinues) up.file->truncate(up.lineStart);  // only whole lines stay
      up.file->sync();
      bytes = uploadedBytes(up);
    } catch (const Failure&) {
      kept = false;
    }
    st.log.record("written " + st.s.currentName + ": " + std::to_string(bytes) +
                  (kept ? " bytes kept" : " bytes, perhaps not kept") +
                  ", the upload refused: " + lines.front().substr(3));
    try {
      closeUploadFile(st.upload, st.dev.files, st.s.currentName);
    } catch (const Failure&) {
      // An empty message left behind is harmless; the refusal goes out all the same.
      up.file.reset();
    }
    lines.push_back(kept ? "== The lines before it have been saved"
                         : "== The lines before it may not have been saved");
  }
  up.lineContinues = false;
  st.upload.line.clear();
  up.refusal = std::move(lines);
  try {
    restartController(st.controller, st.step);
  } catch (const Failure&) {
    // A controller that does not answer is the drain's next failure to meet.
  }
  return StateId::RefusedUpload;
}

std::optional<StateId> uploadFailureReply(Station& st, int failureCode, Location where) {
  const int c = failureCode;
  if ((c == code::kBadFileName || c == code::kBadRequest) && st.s.activity == Activity::Uploading)
    return StateId::RefusedUpload;
  const std::string& name = st.s.currentName;
  if (c == code::kFileNotFound && where == Location::UploadOpen) {
    // The name belongs to something that is no message (a FIFO, a directory, a link):
    // nothing is written, and the text that follows is read to its end, never run.
    st.upload.file.reset();
    st.log.record("refused: write " + name + ", not a message file");
    return refuseUpload(st, {"== Your message/file was not saved to disk",
                             "== " + name + " cannot be written: it is not a message file"});
  }
  if (!isDiskTrouble(c)) return std::nullopt;
  const std::string why = diskTrouble(c);
  auto reply = [&](const std::string& line) {
    st.upload.file.reset();
    st.step = Location::TrapReply;
    st.controller.startTransmission();
    st.controller.sendLine(line);
    return StateId::PromptStep;
  };
  switch (where) {
    case Location::UploadOpen:
      st.upload.file.reset();  // nothing of this upload is in it
      return refuseUpload(st, {"== Your message/file was not saved to disk", "== " + why});
    case Location::UploadWriteLine:
      return refuseUpload(st, {"== Message " + name + " was cut short: " + why});
    case Location::UploadSave:
      return reply("== Message " + name + " may not have been saved: " + why);
    case Location::UploadAbort:
      return reply("== Message " + name + " could not be thrown away: " + why);
    default:
      return std::nullopt;
  }
}

void cutOffUpload(Station& st, const std::string& why) {
  UploadFile& up = st.upload;
  if (up.file) {
    const bool empty = up.file->created() && up.file->size() == 0;
    withDiskRetry([&] { up.file->sync(); });
    st.log.record("written " + st.s.currentName + ": " + std::to_string(uploadedBytes(up)) +
                  " bytes kept, the upload cut off by " + why);
    up.file.reset();
    if (empty) withDiskRetry([&] { st.dev.files.remove(messageFile(st.s.currentName)); });
  }
  up.line.clear();
}

}  // namespace vok
