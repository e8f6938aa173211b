// SPDX-License-Identifier: GPL-3.0-or-later
// The station's disk as a real directory (normally the working directory).
//
// How it works: the store holds the directory open and resolves every name inside it.
// A name is looked up without regard to case (ASCII letters): an entry of exactly that
// name wins, otherwise the first entry, in byte order, whose name matches when both are
// folded. A name of up to kCaseVariantLetters letters is looked up by asking for each of
// its spellings in upper and lower case, in byte order (a message name, at most eight
// letters, takes at most 256 look-ups of a name, however large the directory); only a
// longer name is looked for by reading the directory. A file the station creates gets
// the name as given. Only regular files count:
// an entry that is a directory, device, fifo or socket, or a symbolic link to one, is
// "not found" (53) for reading, appending, replacing and deleting, and is never opened,
// so a fifo or a terminal named like a message cannot stall or disturb the station.
// A message is never reached through a link: openRead, openAppend and remove take a
// symbolic link, whatever it points to, and a file with more than one hard link (a name
// of a file that lives elsewhere too) as "not found", and listPlain leaves both out, so
// no remote command reads or writes a file outside the directory (or the station's own
// files) through a link left there. readAll, which reads the SysOp's own files
// (vok232.cfg, vok232.conf, id.txt), follows symbolic links to a regular file; anything
// else there, and a file past kMaxTextFileBytes, it refuses with 75, before it opens it
// (a device is never opened by it) and again after, with fstat. Every open is
// non-blocking, so nothing put in the place of a name between the look and the open can
// hold the station up.
// Names must not contain '/' or NUL and must not be empty, "." or ".."; such a name is
// refused with 52 before the disk is touched (the station checks message names first,
// this is the second line of defence).
//
// Failures: every call throws vok::Failure. The code comes from fileFailureCode(errno)
// (53 not found, 61 disk full, 70 permission denied or read-only disk, 57 other I/O
// errors); its detail names the file and says what the system answered, for example
// "appending to HELLO: No space left on device".
//
//   PosixFileStore disk(".");
//   auto file = disk.openAppend("HELLO");   // created when missing
//   file->append("A line\r\n");             // all or nothing
//   file->sync();                           // on the disk before "saved" is said
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vok {

// Names with at most this many letters are looked up by their spellings, not by a scan.
inline constexpr int kCaseVariantLetters = 10;

class PosixFileStore : public FileStore {
 public:
  // Opens the directory; a missing one throws 53, a path through a non-directory 76.
  explicit PosixFileStore(const std::string& directory);
  ~PosixFileStore() override;
  PosixFileStore(const PosixFileStore&) = delete;
  PosixFileStore& operator=(const PosixFileStore&) = delete;

  // Reads the whole file; 53 when nothing is there by that name, 75 when it is no regular
  // file or is larger than kMaxTextFileBytes.
  std::string readAll(const std::string& name) override;

  // Opens the file for reading in pieces; 53 as readAll.
  std::unique_ptr<ReadFile> openRead(const std::string& name) override;

  // Opens the file for appending; a missing file is created (mode 0666 less the umask)
  // with the name as given. 53 when the name belongs to something not a regular file.
  std::unique_ptr<AppendFile> openAppend(const std::string& name) override;

  // Replaces the file's content: the bytes go to a temporary file in the same directory
  // (its name has a '.', so no listing ever shows it), which is synced and then renamed
  // over the file. On any failure the temporary file is removed and the old content
  // stays whole. An existing file keeps the name it has on the disk.
  void writeAll(const std::string& name, const std::string& content) override;

  // The same, in pieces: the bytes go to the temporary file as they come (64 KB at a
  // time), and commit() syncs and renames it. Failures as writeAll's, from append() or
  // commit(); a replacement dropped uncommitted removes its temporary file.
  std::unique_ptr<ReplacementFile> openReplacement(const std::string& name) override;

  // Deletes the file; 53 when there is no regular file of that name.
  void remove(const std::string& name) override;

  // The regular files (not symbolic links, whatever they point to, nor files of more
  // than one hard link) whose names have no
  // '.' at all, sorted by name without regard to case (names equal when folded in byte
  // order). The names are read one entry at a time into a packed list.
  NameList listPlain() override;

  // Space available to the station (statvfs f_bavail * f_frsize), in bytes.
  std::uint64_t freeBytes() override;

 private:
  // Calls take with each name in the directory, "." and ".." left out.
  void eachEntry(const std::function<void(const char*)>& take);
  // The names in the directory, "." and ".." left out.
  std::vector<std::string> entryNames();
  // The stored name matching `name`, or empty when there is none.
  std::string lookup(const std::string& name);
  // Whether a symbolic link is followed to a regular file or refused as "not found",
  // as a file of more than one hard link is then.
  enum class Links { Follow, Refuse };
  // Throws 53 unless the stored entry is a regular file (or, with Follow, links to one).
  void checkRegular(const std::string& stored, const std::string& doing, Links links);
  // The stored name of the regular file matching `name`; throws 53 when there is none.
  std::string lookupRegular(const std::string& name, const std::string& doing, Links links);
  // Opens a stored regular file with `flags`; throws 53 when it is not one after all.
  int openRegular(const std::string& stored, int flags, const std::string& doing, Links links);

  std::string directory_;
  int dirFd_ = -1;
  unsigned tempCounter_ = 0;  // makes the names of temporary files unique
};

}  // namespace vok
