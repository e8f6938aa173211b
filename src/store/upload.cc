#include "store/upload.h"

#include <optional>

#include "base/chars.h"
#include "link/console.h"
#include "link/controller.h"
#include "store/disk_retry.h"
#include "store/message_names.h"

namespace vok {

namespace {

bool startsWith(const std::string& line, const char* prefix) {
  return line.compare(0, 4, prefix) == 0;
}

// Adds one received or typed character (not a carriage return) to the line being
// assembled, leaving out the line feed of a CR LF line end.
void takeIntoLine(Station& st, char c) {
  if (c == kLF && st.upload.lfBelongsToLineEnd) {
    st.upload.lfBelongsToLineEnd = false;
    return;
  }
  st.upload.lfBelongsToLineEnd = false;
  st.s.uploadLine += c;
}

// An upload that ends while the controller is paused restarts it first, or the
// controller would pass nothing more to the station.
void restartController(Station& st) {
  if (!st.s.flowPaused) return;
  st.step = Location::UploadFlow;
  resumeInput(st);
}

StateId saved(Station& st) {
  restartController(st);
  st.step = Location::UploadSave;
  st.upload.file->sync();
  st.upload.file.reset();
  startTransmission(st);
  sendLine(st, "== Message " + st.s.currentName + " has been saved to disk");
  return StateId::PromptStep;
}

StateId aborted(Station& st) {
  restartController(st);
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
  st.s.uploadLine.clear();
  return StateId::PromptStep;
}

// What a carriage return ending uploadLine does: the state to leave for, or nothing
// when the upload goes on.
std::optional<StateId> handleLine(Station& st) {
  SessionState& s = st.s;
  st.upload.lfBelongsToLineEnd = true;
  if (startsWith(s.uploadLine, ".END")) return saved(st);
  if (startsWith(s.uploadLine, ".ABO")) return aborted(st);
  st.step = Location::UploadWriteLine;
  withDiskRetry([&] { st.upload.file->append(s.uploadLine + "\r\n"); });
  s.uploadLine.clear();
  return std::nullopt;
}

// The refused upload's end of a line: the refusal on an end line, otherwise the next line.
std::optional<StateId> drainLine(Station& st) {
  SessionState& s = st.s;
  st.upload.lfBelongsToLineEnd = true;
  if (startsWith(s.uploadLine, ".END")) {
    st.step = Location::DrainReply;
    startTransmission(st);
    sendLine(st, "== Your message/file was not saved to disk");
    sendLine(st, "== " + s.currentName + " is not a legal filename");
    sendLine(st, "== A filename can contain letters and numbers only");
    return StateId::PromptStep;
  }
  s.uploadLine.clear();
  return std::nullopt;
}

}  // namespace

StateId writeMessage(Station& st) {
  SessionState& s = st.s;
  s.activity = Activity::Uploading;
  // The command line ended at a carriage return whose line feed may still come.
  st.upload.lfBelongsToLineEnd =
      s.lastKey == std::string(1, kCR) || s.lastChar == std::string(1, kCR);
  const auto name = takeName(s.commandLine);
  if (!name) return StateId::RefusedUpload;
  s.currentName = *name;
  if (!isLegalName(*name)) return StateId::RefusedUpload;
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

StateId upload(Station& st) {
  SessionState& s = st.s;
  for (;;) {
    st.step = Location::UploadRead;
    const std::string key = readKeyShown(st);
    for (char c : key) {
      if (c == kCR) {
        if (auto next = handleLine(st)) return *next;
      } else {
        takeIntoLine(st, c);
      }
    }
    if (charsWaiting(st) == 0) {
      if (key.empty()) st.dev.waiter.pausePass();
      continue;
    }
    if (charsWaiting(st) > kFlowThreshold) {
      st.step = Location::UploadFlow;
      pauseInput(st);
    }
    while (charsWaiting(st) > 0) {
      st.step = Location::UploadRead;
      const char c = readChar(st);
      s.lastChar = std::string(1, c);
      st.dev.screen.print(s.lastChar);
      if (c == kCR) {
        if (auto next = handleLine(st)) return *next;
      } else {
        takeIntoLine(st, c);
      }
      if (charsWaiting(st) < kFlowThreshold && s.flowPaused) {
        st.step = Location::UploadFlow;
        resumeInput(st);
      }
    }
  }
}

StateId refusedUpload(Station& st) {
  SessionState& s = st.s;
  for (;;) {
    st.step = Location::DrainRead;
    const std::string key = readKeyShown(st);
    bool lineEnded = false;
    for (char c : key) {
      if (c == kCR) {
        lineEnded = true;
        break;
      }
      takeIntoLine(st, c);
    }
    bool received = false;
    while (!lineEnded && charsWaiting(st) > 0) {
      received = true;
      const char c = readChar(st);
      s.lastChar = std::string(1, c);
      if (c != kLF) st.dev.screen.print(s.lastChar);
      if (c == kCR)
        lineEnded = true;
      else
        takeIntoLine(st, c);
    }
    if (lineEnded) {
      if (auto next = drainLine(st)) return *next;
    } else if (key.empty() && !received) {
      st.dev.waiter.pausePass();
    }
  }
}

}  // namespace vok
