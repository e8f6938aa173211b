// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

#include "base/failure.h"
#include "platform/posix/fd_io.h"

namespace vok {

namespace {

// Serves files of a single directory through a descriptor held open on it, so names keep resolving
// there even if the working directory changes. The name-taking calls check the name, have lookup
// turn it into the stored spelling, and refuse entries that are not regular files; the openers for
// reading and appending check the opened descriptor again. Opening hands back an object that owns
// its file descriptor. A replacement borrows the store's directory descriptor and so must not
// outlive the store, while a newly created append file carries its own duplicate. System errors
// end up as Failure, with a code derived from errno.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameName(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return fold(x) == fold(y); });
}

// Name order without regard to case; names equal when folded keep their byte order.
bool nameBefore(std::string_view a, std::string_view b) {
  const bool folded =
      std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Folding goes to upper case, which places '_' (0x5F) after the letters: "ab" sorts before
        // "a_", as 'B' is 0x42. The unsigned comparison puts bytes above 127 after ASCII.
        return static_cast<unsigned char>(fold(x)) < static_cast<unsigned char>(fold(y));
      });
  if (folded) return true;
  // Reached when a is not before b once folded, so b is either later-ranked or equal. Only equal
  // names go on to byte order, where "HELLO" comes before "Hello"; without this the two would tie
  // and their order in a listing would be left to the sort.
  if (!sameName(a, b)) return false;
  return a < b;
}

// The error number is an argument rather than read from errno here, so a caller that must close a
// descriptor first can save it before close() changes it.
[[noreturn]] void fail(int err, const std::string& doing, const std::string& name) {
  throw Failure(fileFailureCode(err), doing + " " + name + ": " + std::strerror(err));
}

[[noreturn]] void notRegular(const std::string& doing, const std::string& name,
                             const char* why = "not a regular file") {
  throw Failure(code::kFileNotFound, doing + " " + name + ": " + why);
}

// What a file of this mode is, for a complaint that it is no regular file.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

// A text file of the SysOp's that the station will not read: 75, naming the file.
[[noreturn]] void notATextFile(const std::string& name, const std::string& why) {
  throw Failure(code::kPathAccess, name + " is " + why + ", not a file the station reads");
}

// A failed fsync is always a failure of the disk; an errno that would read as a bad
// name (EINVAL: the file system cannot sync) still means the data is not known safe.
[[noreturn]] void failSync(int err, const std::string& what) {
  int c = fileFailureCode(err);
  if (c == code::kBadFileName || c == code::kFileNotFound) c = code::kDeviceIO;
  throw Failure(c, "syncing " + what + ": " + std::strerror(err));
}

// A name has to be one component inside the directory. A '/' could lead out of it, and a NUL would
// end c_str() early, so the system would act on a shorter name than the one checked.
void checkName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw Failure(code::kBadFileName, "bad file name \"" + name + "\"");
}

std::uint64_t fileSize(int fd, const std::string& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno, "reading the size of", name);
  return static_cast<std::uint64_t>(st.st_size);
}

class PosixAppendFile : public AppendFile {
 public:
  // Takes ownership of `fd`; `dirFd` (owned too) is the directory to sync for a new
  // file, or -1.
  PosixAppendFile(int fd, int dirFd, std::string name, bool created)
      : fd_(fd), dirFd_(dirFd), name_(std::move(name)), created_(created) {}
  ~PosixAppendFile() override {
    ::close(fd_);
    if (dirFd_ >= 0) ::close(dirFd_);
  }
  PosixAppendFile(const PosixAppendFile&) = delete;
  PosixAppendFile& operator=(const PosixAppendFile&) = delete;

  // Takes the size first so that a partial write can be undone. With a 100-byte file and 30 new
  // bytes of which 12 fit, the file stands at 112 and is cut back to 100 before the failure is
  // thrown.
  void append(const std::string& bytes) override {
    if (bytes.empty()) return;
    const auto before = static_cast<off_t>(fileSize(fd_, name_));
    const int err = writeFully(fd_, bytes.data(), bytes.size());
    if (err == 0) return;
    std::string detail = "appending to " + name_ + ": " + std::strerror(err);
    // The thrown code stays that of the write even when the cut fails as well; the second error
    // only extends the detail.
    if (const int cutErr = cutTo(fd_, before); cutErr != 0)
      detail += "; cutting it back to " + std::to_string(before) +
                " bytes failed too: " + std::strerror(cutErr);
    throw Failure(fileFailureCode(err), detail);
  }

  std::uint64_t size() const override { return fileSize(fd_, name_); }

  void truncate(std::uint64_t length) override {
    // Only ever shortens: a length at or past the end returns here, since ftruncate-style cutting
    // to a larger length would otherwise grow the file with zeros.
    if (length >= fileSize(fd_, name_)) return;
    if (const int err = cutTo(fd_, static_cast<off_t>(length)); err != 0)
      fail(err, "cutting", name_);
  }

  std::string tail(std::uint64_t n) override {
    const std::uint64_t total = fileSize(fd_, name_);
    // The comparison keeps the unsigned subtraction from wrapping. For 10 bytes, n = 4 starts at 6
    // and n = 20 starts at 0, giving the whole file.
    const std::uint64_t start = total > n ? total - n : 0;
    std::string out(static_cast<std::size_t>(total - start), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
      // pread takes its own offset and may return less than asked, so the loop continues from what
      // has arrived.
      const ssize_t r =
          ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(start + got));
      if (r < 0) {
        if (errno == EINTR) continue;
        fail(errno, "reading the end of", name_);
      }
      if (r == 0) break;  // cut meanwhile
      got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
  }

  void sync() override {
    // Never retried: after a failed fsync the kernel may have dropped the dirty pages,
    // and a second call that succeeds would say nothing about them.
    if (::fsync(fd_) != 0) failSync(errno, name_);
    // The entry of a new file needs its own sync, or the data could be on the disk with no name
    // leading to it. Once that succeeds the descriptor is dropped, and later calls sync only the
    // file.
    if (dirFd_ >= 0) {
      if (::fsync(dirFd_) != 0) failSync(errno, "the directory entry of " + name_);
      ::close(dirFd_);
      dirFd_ = -1;
    }
  }

  bool created() const override { return created_; }

 private:
  int fd_;
  int dirFd_;  // directory still to be synced for a new file, or -1
  std::string name_;
  bool created_;
};

class PosixReadFile : public ReadFile {
 public:
  PosixReadFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PosixReadFile() override { ::close(fd_); }
  PosixReadFile(const PosixReadFile&) = delete;
  PosixReadFile& operator=(const PosixReadFile&) = delete;

  // Returns at most max bytes from the current position, often fewer. For a max above 0, an empty
  // string means the end of the file.
  std::string read(std::size_t max) override {
    std::string out(max, '\0');
    for (;;) {
      const ssize_t n = ::read(fd_, out.data(), max);
      if (n >= 0) {
        out.resize(static_cast<std::size_t>(n));
        return out;
      }
      if (errno != EINTR) fail(errno, "reading", name_);
    }
  }

 private:
  int fd_;
  std::string name_;
};

// The bytes go to a temporary file of the directory (its name has a '.', so no listing
// shows it), which commit() syncs and renames over the target.
class PosixReplacementFile : public ReplacementFile {
 public:
  static constexpr std::size_t kBufferBytes = 65536;

  PosixReplacementFile(int dirFd, int fd, std::string temp, std::string target)
      : dirFd_(dirFd), fd_(fd), temp_(std::move(temp)), target_(std::move(target)) {}
  ~PosixReplacementFile() override {
    if (fd_ >= 0) ::close(fd_);
    // Runs for a replacement dropped early and for a commit() that threw, so neither leaves the
    // temporary file behind.
    if (!committed_) ::unlinkat(dirFd_, temp_.c_str(), 0);
  }
  PosixReplacementFile(const PosixReplacementFile&) = delete;
  PosixReplacementFile& operator=(const PosixReplacementFile&) = delete;

  void append(const std::string& bytes) override {
    buffer_ += bytes;
    if (buffer_.size() >= kBufferBytes) flush();
  }

  void commit() override {
    // The order matters: data is written and synced before the rename, so the target name never
    // points to content that has not reached the disk. A failure in an earlier step leaves the
    // target untouched.
    flush();
    if (::fsync(fd_) != 0) fail(errno, "replacing", target_);
    const int closed = ::close(fd_);
    // Cleared before the result is looked at, so the destructor does not close the same number
    // again after a failed close.
    fd_ = -1;
    if (closed != 0) fail(errno, "replacing", target_);
    if (::renameat(dirFd_, temp_.c_str(), dirFd_, target_.c_str()) != 0)
      fail(errno, "replacing", target_);
    // Set only after the rename, when the temporary name is gone and there is nothing left to
    // unlink.
    committed_ = true;
  }

 private:
  void flush() {
    if (const int err = writeFully(fd_, buffer_.data(), buffer_.size()); err != 0)
      fail(err, "replacing", target_);
    // Not reached when the write fails, as fail() throws.
    buffer_.clear();
  }

  int dirFd_;  // the store's directory, not owned
  int fd_;
  std::string temp_;
  std::string target_;
  std::string buffer_;  // bytes not yet written
  bool committed_ = false;
};

}  // namespace

PosixFileStore::PosixFileStore(const std::string& directory) : directory_(directory) {
  dirFd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) fail(errno, "opening the directory", directory);
}

PosixFileStore::~PosixFileStore() { ::close(dirFd_); }

void PosixFileStore::eachEntry(const std::function<void(const char*)>& take) {
  // Opens the directory afresh instead of duplicating dirFd_, because a duplicate shares its read
  // position and a second listing would begin where the first one ended. After fdopendir succeeds,
  // closedir closes this descriptor too.
  const int fd = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(errno, "listing the directory", directory_);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    fail(err, "listing the directory", directory_);
  }
  int err = 0;
  try {
    for (;;) {
      // readdir returns null both at the end and on an error; clearing errno before each call is
      // what tells them apart.
      errno = 0;
      const dirent* e = ::readdir(dir);
      if (e == nullptr) {
        err = errno;
        break;
      }
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) take(e->d_name);
    }
  } catch (...) {
    ::closedir(dir);
    // The callback may throw, for example when memory runs out, and the directory stream must be
    // closed on that path too.
    throw;
  }
  ::closedir(dir);
  if (err != 0) fail(err, "listing the directory", directory_);
}

std::vector<std::string> PosixFileStore::entryNames() {
  std::vector<std::string> names;
  // Each name is copied because readdir may overwrite its entry on the next call.
  eachEntry([&](const char* n) { names.emplace_back(n); });
  return names;
}

std::string PosixFileStore::lookup(const std::string& name) {
  struct stat st {};
  // Not following links makes a dangling link count as an existing entry, which the callers then
  // judge.
  if (::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  if (errno != ENOENT) fail(errno, "looking up", name);
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z'))
      letters.push_back(i);
  // Ten letters cost at most 1024 look-ups; each further letter would double that.
  if (letters.size() <= static_cast<std::size_t>(kCaseVariantLetters)) {
    // Every spelling in byte order: the first letter is the highest bit of the count,
    // and a clear bit (upper case) comes before a set one (lower case).
    const std::size_t k = letters.size();
    std::string spelling = name;
    for (std::uint32_t mask = 0; mask < (1u << k); ++mask) {
      for (std::size_t j = 0; j < k; ++j) {
        const char upper = fold(name[letters[j]]);
        // For "ab1", k is 2 and masks 0 to 3 give AB1, Ab1, aB1, ab1; the last equals the name
        // asked for and is skipped.
        const bool lower = (mask >> (k - 1 - j)) & 1u;
        spelling[letters[j]] = lower ? static_cast<char>(upper - 'A' + 'a') : upper;
      }
      if (spelling == name) continue;  // looked at already
      if (::fstatat(dirFd_, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return spelling;
      if (errno != ENOENT) fail(errno, "looking up", name);
    }
    return {};
  }
  std::string found;
  for (const std::string& n : entryNames())
    if (sameName(n, name) && (found.empty() || n < found)) found = n;
  return found;
}

void PosixFileStore::checkRegular(const std::string& stored, const std::string& doing,
                                  Links links) {
  struct stat st {};
  const int flags = links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(dirFd_, stored.c_str(), &st, flags) != 0) {
    if (errno == ENOENT || errno == ELOOP) notRegular(doing, stored);  // a dangling link
    fail(errno, doing, stored);
  }
  if (!S_ISREG(st.st_mode)) notRegular(doing, stored);
  if (links == Links::Refuse && st.st_nlink > 1) notRegular(doing, stored, "it has other links");
}

std::string PosixFileStore::lookupRegular(const std::string& name, const std::string& doing,
                                          Links links) {
  const std::string stored = lookup(name);
  if (stored.empty()) fail(ENOENT, doing, name);
  checkRegular(stored, doing, links);
  return stored;
}

int PosixFileStore::openRegular(const std::string& stored, int flags, const std::string& doing,
                                Links links) {
  // O_NONBLOCK: should the entry have been swapped for a fifo since it was looked at,
  // the open still returns at once, and the check below refuses it. O_NOFOLLOW likewise
  // for an entry swapped for a symbolic link.
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  const int fd = ::openat(dirFd_, stored.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // With O_NOFOLLOW the system reports a symbolic link as ELOOP; here it becomes the same "not
    // found" that checkRegular gives.
    if (errno == ELOOP && links == Links::Refuse) notRegular(doing, stored);
    fail(errno, doing, stored);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    fail(err, doing, stored);
  }
  // Judges the descriptor actually opened, so a swap after checkRegular is noticed whatever the
  // name refers to by now.
  if (!S_ISREG(st.st_mode) || (links == Links::Refuse && st.st_nlink > 1)) {
    ::close(fd);
    notRegular(doing, stored, S_ISREG(st.st_mode) ? "it has other links" : "not a regular file");
  }
  // O_NONBLOCK was only wanted for the open itself, so it is taken off again and the caller gets
  // an ordinary descriptor.
  if (const int now = ::fcntl(fd, F_GETFL); now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  return fd;
}

std::string PosixFileStore::readAll(const std::string& name) {
  checkName(name);
  const std::string stored = lookup(name);
  if (stored.empty()) fail(ENOENT, "reading", name);
  const std::string tooLarge = "larger than " + std::to_string(kMaxTextFileBytes) + " bytes";
  struct stat st {};
  if (::fstatat(dirFd_, stored.c_str(), &st, 0) != 0) {
    if (errno == ELOOP) notATextFile(stored, "a loop of symbolic links");
    fail(errno, "reading", stored);  // a link to nothing: not found
  }
  if (!S_ISREG(st.st_mode)) notATextFile(stored, kindOf(st.st_mode));
  // Turns an oversized file away before any of it is read; the loop below counts again, since the
  // size may change.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxTextFileBytes) notATextFile(stored, tooLarge);
  const int fd = ::openat(dirFd_, stored.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) notATextFile(stored, "a loop of symbolic links");
    fail(errno, "reading", stored);
  }
  // Closes the descriptor on every way out, including the throws below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Looked at again once open: something else may have taken the name meanwhile.
  if (::fstat(fd, &st) != 0) fail(errno, "reading", stored);
  if (!S_ISREG(st.st_mode)) notATextFile(stored, kindOf(st.st_mode));
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, "reading", stored);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    // Checked after each piece, so at most one buffer beyond the limit is ever held.
    if (out.size() > kMaxTextFileBytes) notATextFile(stored, tooLarge);  // grown meanwhile
  }
  return out;
}

std::unique_ptr<ReadFile> PosixFileStore::openRead(const std::string& name) {
  checkName(name);
  const std::string stored = lookupRegular(name, "reading", Links::Refuse);
  return std::make_unique<PosixReadFile>(openRegular(stored, O_RDONLY, "reading", Links::Refuse),
                                         stored);
}

std::unique_ptr<AppendFile> PosixFileStore::openAppend(const std::string& name) {
  checkName(name);
  std::string stored = lookup(name);
  if (stored.empty()) {
    // O_EXCL makes the test and the creation one step: either this call made the file, and
    // created() may say so, or it fails with EEXIST.
    const int fd = ::openat(dirFd_, name.c_str(),
                            O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      // The file gets its own directory descriptor, which sync() uses and closes without touching
      // the store's.
      const int dirFd = ::fcntl(dirFd_, F_DUPFD_CLOEXEC, 0);
      if (dirFd < 0) {
        const int err = errno;
        ::close(fd);
        fail(err, "opening", name);
      }
      return std::make_unique<PosixAppendFile>(fd, dirFd, name, true);
    }
    if (errno != EEXIST) fail(errno, "creating", name);
    stored = name;  // created by someone else just now: append to it
  }
  checkRegular(stored, "opening", Links::Refuse);
  const int fd = openRegular(stored, O_RDWR | O_APPEND, "opening", Links::Refuse);
  // The entry was there already, so there is no directory to sync: -1.
  return std::make_unique<PosixAppendFile>(fd, -1, stored, false);
}

std::unique_ptr<ReplacementFile> PosixFileStore::openReplacement(const std::string& name) {
  checkName(name);
  // An existing spelling is kept: replacing "hello" where "HELLO" is stored renames over "HELLO"
  // rather than adding a second file.
  std::string target = lookup(name);
  if (target.empty())
    target = name;
  else
    checkRegular(target, "replacing", Links::Follow);  // the rename replaces a link itself

  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    // Process 1234 replacing HELLO first tries ".HELLO.new1234-0". The process number keeps
    // processes apart and the counter keeps calls apart; it advances on each try, so a leftover
    // file of that name is stepped over.
    temp =
        "." + target + ".new" + std::to_string(::getpid()) + "-" + std::to_string(tempCounter_++);
    fd = ::openat(dirFd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    // Only EEXIST is worth another try, and attempts 0 to 100 allow 101 of them before giving up.
    if (fd < 0 && (errno != EEXIST || attempt == 100)) fail(errno, "replacing", target);
  }
  return std::make_unique<PosixReplacementFile>(dirFd_, fd, std::move(temp), std::move(target));
}

void PosixFileStore::writeAll(const std::string& name, const std::string& content) {
  // If append or commit throws, destroying this object removes the temporary file.
  const auto file = openReplacement(name);
  file->append(content);
  file->commit();
}

void PosixFileStore::remove(const std::string& name) {
  checkName(name);
  const std::string stored = lookupRegular(name, "deleting", Links::Refuse);
  if (::unlinkat(dirFd_, stored.c_str(), 0) != 0) fail(errno, "deleting", stored);
}

NameList PosixFileStore::listPlain() {
  NameList out;
  eachEntry([&](const char* n) {
    // Testing the name first saves a look at the disk for entries that would be left out anyway.
    if (std::strchr(n, '.') != nullptr) return;
    struct stat st {};
    // An entry that vanished since it was read is skipped, so a concurrent deletion does not fail
    // the whole listing.
    if (::fstatat(dirFd_, n, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_nlink > 1)
      return;
    out.add(n);
  });
  out.sort([](std::string_view a, std::string_view b) { return nameBefore(a, b); });
  return out;
}

std::uint64_t PosixFileStore::freeBytes() {
  struct statvfs vfs {};
  if (::fstatvfs(dirFd_, &vfs) != 0) fail(errno, "reading the free space of", directory_);
  // f_bavail counts blocks of f_frsize bytes. Widening both first keeps the product in 64 bits:
  // 2,000,000 blocks of 4096 are 8,192,000,000 bytes, more than 32 bits hold.
  return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

}  // namespace vok
