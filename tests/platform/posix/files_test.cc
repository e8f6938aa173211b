// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "base/failure.h"

namespace vok {
namespace {

namespace fs = std::filesystem;

// The failure code `call` throws, or 0 when it returns.
int codeOf(const std::function<void()>& call) {
  // Other exceptions pass through, so an unexpected type fails the test instead of looking like a
  // code.
  try {
    call();
  } catch (const Failure& f) {
    return f.code;
  }
  return 0;
}

// Runs `body` in a forked child (for limits and identities the test process must not
// take on) and returns what it returned; a Failure escaping it reads "failure <code>".
std::string inChild(const std::function<std::string()>& body) {
  // The string is the way back to the parent: a gtest check that failed inside the child would be
  // recorded in the child's memory and lost.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  // The child leaves by _exit, so it neither returns into the test runner nor flushes stdio
  // buffers copied from the parent.
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string result;
    try {
      result = body();
    } catch (const Failure& f) {
      result = "failure " + std::to_string(f.code);
    } catch (...) {
      result = "unexpected exception";
    }
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string result;
  char buffer[256];
  ssize_t n;
  // Reads until end of file, which comes once every write end is closed; hence the parent closes
  // its own first. Reading before waitpid also keeps a long result from blocking the child on a
  // full pipe.
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
    result.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "child died";
  return result;
}

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dirTemplate = (fs::temp_directory_path() / "vokfilesXXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer. The store
    // comes after, since its constructor throws when the directory is missing.
    ASSERT_NE(::mkdtemp(dirTemplate.data()), nullptr) << std::strerror(errno);
    dir = dirTemplate;
    store = std::make_unique<PosixFileStore>(dir);
  }
  void TearDown() override {
    // The store goes before its directory does. The mode is put back because a test may have left
    // the directory read-only, and then its entries could not be deleted.
    store.reset();
    ::chmod(dir.c_str(), 0700);
    fs::remove_all(dir);
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void put(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  // A missing file reads as empty here, so tests that care about the difference check names() too.
  std::string content(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Hidden and temporary files are included, and the set makes the directory's own order
  // irrelevant.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }

  std::string dir;
  std::unique_ptr<PosixFileStore> store;
};

TEST_F(PosixFilesTest, NamesAreFoundWithoutRegardToCase) {
  put("hello", "73\r\n");
  EXPECT_EQ(store->readAll("HELLO"), "73\r\n");
  EXPECT_EQ(store->readAll("Hello"), "73\r\n");
  {
    // The handle's scope ends before content() looks, so the check sees the file after it is
    // closed. An append under another spelling must extend "hello", not create "HELLO" beside it.
    auto file = store->openAppend("HELLO");
    EXPECT_FALSE(file->created());
    file->append("DE\r\n");
  }
  EXPECT_EQ(content("hello"), "73\r\nDE\r\n");
  {
    auto file = store->openAppend("NEWMSG");
    EXPECT_TRUE(file->created());
  }
  EXPECT_EQ(names(), (std::set<std::string>{"hello", "NEWMSG"}));
  store->remove("hELLO");
  EXPECT_EQ(names(), std::set<std::string>{"NEWMSG"});

  // Two names that differ only in case: the exact one wins, otherwise the same one
  // every time.
  put("MIXED", "upper");
  put("mixed", "lower");
  EXPECT_EQ(store->readAll("mixed"), "lower");
  // Neither stored name matches exactly. 'I' (0x49) sorts before 'i' (0x69), so MIXED wins.
  EXPECT_EQ(store->readAll("Mixed"), "upper");
}

TEST_F(PosixFilesTest, AnotherSpellingIsTheFirstInByteOrderShortNameOrLong) {
  // Short names are found by trying their spellings, long ones by reading the
  // directory; either way the first stored spelling in byte order wins.
  struct Case {
    std::vector<const char*> stored;
    const char* asked;
    const char* found;
  } cases[] = {
      {{"a1b2"}, "A1B2", "a1b2"},
      {{"hEllo", "HeLLo", "helLO"}, "HELLo", "HeLLo"},
      {{"zz9"}, "ZZ9", "zz9"},
      {{"abcdefghijk", "ABCDEFGHIJk"}, "abcdefghijK", "ABCDEFGHIJk"},  // 11 letters: a scan
      {{"abcdefghijkl.txt"}, "ABCDEFGHIJKL.TXT", "abcdefghijkl.txt"},
  };
  for (const Case& c : cases) {
    for (const char* n : c.stored) put(n, n);
    EXPECT_EQ(store->readAll(c.asked), c.found) << c.asked;
    // Each row's files go before the next row, leaving the directory empty for the two lookups
    // that must fail, one short name and one long.
    for (const char* n : c.stored) ::unlink(path(n).c_str());
  }
  EXPECT_EQ(codeOf([&] { store->readAll("NOTHERE"); }), code::kFileNotFound);
  EXPECT_EQ(codeOf([&] { store->readAll("NOTHEREEITHERATALL"); }), code::kFileNotFound);
}

TEST_F(PosixFilesTest, ReadInPiecesAndReplaceInPieces) {
  const std::string big(200000, 'R');
  put("BIG", big);
  auto in = store->openRead("big");
  std::string back;
  // An empty piece marks the end of the file. A piece may be shorter than asked, so just the upper
  // bound is checked; 200000 bytes take at least 49 reads of 4096.
  for (std::string piece = in->read(4096); !piece.empty(); piece = in->read(4096)) {
    EXPECT_LE(piece.size(), 4096u);
    back += piece;
  }
  EXPECT_EQ(back, big);
  EXPECT_EQ(codeOf([&] { store->openRead("NOTHERE"); }), code::kFileNotFound);

  put("dir.dat", "old listing");
  {
    // Destroyed without commit(), a replacement must drop its temporary file and leave the old
    // content alone.
    auto dropped = store->openReplacement("dir.dat");
    dropped->append(big);  // past the buffer: on the disk, in the temporary file
  }
  EXPECT_EQ(content("dir.dat"), "old listing");
  EXPECT_EQ(names(), (std::set<std::string>{"BIG", "dir.dat"}));
  // Asked for in capitals, the commit must still replace the stored dir.dat and keep its spelling.
  auto next = store->openReplacement("DIR.DAT");
  next->append(big);
  next->append("end");
  next->commit();
  EXPECT_EQ(content("dir.dat"), big + "end");
  EXPECT_EQ(names(), (std::set<std::string>{"BIG", "dir.dat"}));
}

TEST_F(PosixFilesTest, MissingFileIsNotFoundAndSaysWhich) {
  EXPECT_EQ(codeOf([&] { store->readAll("MISSING"); }), code::kFileNotFound);
  EXPECT_EQ(codeOf([&] { store->remove("MISSING"); }), code::kFileNotFound);
  try {
    store->readAll("MISSING");
  } catch (const Failure& f) {
    EXPECT_NE(f.detail.find("MISSING"), std::string::npos) << f.detail;
    EXPECT_NE(f.detail.find(std::strerror(ENOENT)), std::string::npos) << f.detail;
  }
  // A missing last component gives one code; a plain file standing where a directory is needed
  // gives the other.
  EXPECT_EQ(codeOf([&] { PosixFileStore(dir + "/nowhere"); }), code::kFileNotFound);
  put("plain", "");
  EXPECT_EQ(codeOf([&] { PosixFileStore(path("plain") + "/below"); }), code::kPathNotFound);
}

// Nothing but a regular file is opened: for a message it is "not found", for the
// SysOp's own files (read whole) "no file the station reads" (75), whatever is there.
TEST_F(PosixFilesTest, WhatIsNotARegularFileIsNotFoundAndStays) {
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);  // opening it would stall the station
  ASSERT_EQ(::symlink("/dev/zero", path("device").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", path("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", path("loop").c_str()), 0);
  const struct {
    const char* name;
    int readAllCode;
    const char* readAllSays;
  } cases[] = {
      {"FOLDER", code::kPathAccess, "folder is a directory, not a file the station reads"},
      {"PIPE", code::kPathAccess, "pipe is a FIFO, not a file the station reads"},
      {"DEVICE", code::kPathAccess, "device is a device, not a file the station reads"},
      {"LOOP", code::kPathAccess, "loop is a loop of symbolic links, not a file the station reads"},
      {"DANGLING", code::kFileNotFound, "reading dangling: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      store->readAll(c.name);
      ADD_FAILURE() << "read";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, c.readAllCode);
      EXPECT_EQ(f.detail, c.readAllSays);
    }
    EXPECT_EQ(codeOf([&] { store->openRead(c.name); }), code::kFileNotFound);
    EXPECT_EQ(codeOf([&] { store->openAppend(c.name); }), code::kFileNotFound);
    EXPECT_EQ(codeOf([&] { store->writeAll(c.name, "x"); }), code::kFileNotFound);
    EXPECT_EQ(codeOf([&] { store->remove(c.name); }), code::kFileNotFound);
  }
  EXPECT_EQ(names(), (std::set<std::string>{"folder", "pipe", "device", "dangling", "loop"}));
  EXPECT_TRUE(fs::is_directory(path("folder")));
}

// The SysOp's files are read whole, but never past kMaxTextFileBytes: a larger one is
// refused before a byte of it is read.
TEST_F(PosixFilesTest, TextFilesAreReadUpToTheirBound) {
  put("vok232.cfg", std::string(kMaxTextFileBytes, 'x'));
  EXPECT_EQ(store->readAll("vok232.cfg").size(), kMaxTextFileBytes);
  put("vok232.cfg", std::string(kMaxTextFileBytes + 1, 'x'));
  try {
    store->readAll("vok232.cfg");
    ADD_FAILURE() << "read";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, code::kPathAccess);
    EXPECT_EQ(f.detail, "vok232.cfg is larger than 1048576 bytes, not a file the station reads");
  }
}

// A link left in the directory, symbolic or hard, to a file outside it or to the
// station's own, is no message: nothing reads, appends to or deletes through it, and no
// listing shows it. The SysOp's own files may be symbolic links.
TEST_F(PosixFilesTest, NoMessageIsReachedThroughALink) {
  const std::string outside = dir + ".outside";
  { std::ofstream(outside) << "secret"; }
  put("vok232.cfg", "config");
  ASSERT_EQ(::symlink(outside.c_str(), path("OUT").c_str()), 0);
  ASSERT_EQ(::symlink("vok232.cfg", path("CFG").c_str()), 0);
  ASSERT_EQ(::link(outside.c_str(), path("HARD").c_str()), 0);
  for (const std::string name : {"OUT", "cfg", "hard"}) {
    EXPECT_EQ(codeOf([&] { store->openRead(name); }), code::kFileNotFound) << name;
    EXPECT_EQ(codeOf([&] { store->openAppend(name)->append("caller's text\r\n"); }),
              code::kFileNotFound)
        << name;
    EXPECT_EQ(codeOf([&] { store->remove(name); }), code::kFileNotFound) << name;
  }
  EXPECT_TRUE(store->listPlain().empty());
  EXPECT_EQ(content("vok232.cfg"), "config");
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
  EXPECT_TRUE(fs::is_symlink(path("OUT")));
  EXPECT_TRUE(fs::is_symlink(path("CFG")));
  EXPECT_TRUE(fs::exists(path("HARD")));
  EXPECT_EQ(store->readAll("CFG"), "config");  // the SysOp's own link
  ::unlink(outside.c_str());
}

TEST_F(PosixFilesTest, RefusesNamesThatLeaveTheDirectory) {
  // The code differs from that of a missing file, so these names are turned down as names. Nothing
  // may appear in the directory or, for ../ESCAPE, in its parent.
  for (const std::string name : {"", ".", "..", "../ESCAPE", "A/B", "/ESCAPE"}) {
    EXPECT_EQ(codeOf([&] { store->readAll(name); }), code::kBadFileName) << name;
    EXPECT_EQ(codeOf([&] { store->openAppend(name); }), code::kBadFileName) << name;
    EXPECT_EQ(codeOf([&] { store->writeAll(name, "x"); }), code::kBadFileName) << name;
    EXPECT_EQ(codeOf([&] { store->remove(name); }), code::kBadFileName) << name;
  }
  EXPECT_TRUE(names().empty());
  EXPECT_FALSE(fs::exists(fs::path(dir).parent_path() / "ESCAPE"));
}

// A file-size limit makes the kernel take only part of a write and refuse the rest,
// which is what a disk filling up in the middle of a line looks like.
TEST_F(PosixFilesTest, FailedAppendIsCutBackToTheSizeBefore) {
  put("MSG", std::string(90, 'a'));
  const std::string result = inChild([&] {
    // With 90 bytes present, 10 of the 20 fit under the limit and the rest fail with EFBIG.
    // SIGXFSZ is ignored because by default it would kill the child before the error came back.
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    PosixFileStore disk(dir);
    auto file = disk.openAppend("MSG");
    std::string r = "code " + std::to_string(codeOf([&] { file->append(std::string(20, 'b')); }));
    r += " size " + std::to_string(file->size());
    // Had the ten b's stayed, the file would already be 100 bytes long and this append would fail.
    file->append(std::string(10, 'c'));  // fits exactly: so the first write did take part
    return r + " then " + std::to_string(file->size());
  });
  EXPECT_EQ(result, "code " + std::to_string(fileFailureCode(EFBIG)) + " size 90 then 100");
  EXPECT_EQ(content("MSG"), std::string(90, 'a') + std::string(10, 'c'));
}

TEST_F(PosixFilesTest, EndMarkAtTheTailIsWrittenOver) {
  put("MSG", "LINE\r\n\x1a");
  auto file = store->openAppend("MSG");
  EXPECT_EQ(file->size(), 7u);
  // Asking for more than the file holds returns all of it.
  EXPECT_EQ(file->tail(128), "LINE\r\n\x1a");
  EXPECT_EQ(file->tail(3), "\r\n\x1a");
  // Cuts the seventh byte, the mark, so the next append starts at offset 6. A cut past the end
  // must not lengthen the file either.
  file->truncate(6);
  file->truncate(100);  // past the end: nothing to cut
  file->append("MORE\r\n");
  file->sync();
  EXPECT_EQ(content("MSG"), "LINE\r\nMORE\r\n");
}

TEST_F(PosixFilesTest, NewFileIsSyncedAndThenAppendedTo) {
  {
    auto file = store->openAppend("NEW");
    ASSERT_TRUE(file->created());
    file->append("FIRST\r\n");
    EXPECT_NO_THROW(file->sync());
  }
  // Found under another spelling, the file counts as existing, and the append goes after the first
  // line.
  auto again = store->openAppend("new");
  EXPECT_FALSE(again->created());
  again->append("SECOND\r\n");
  EXPECT_NO_THROW(again->sync());
  EXPECT_EQ(content("NEW"), "FIRST\r\nSECOND\r\n");
}

// As root, file modes deny nothing; the calls then run in a child that has given up
// root for the unprivileged "nobody" identity (65534).
TEST_F(PosixFilesTest, PermissionDeniedIs70) {
  put("LOCKED", "secret");
  put("OPEN", "public");
  ASSERT_EQ(::chmod(path("LOCKED").c_str(), 0), 0);
  ASSERT_EQ(::chmod(path("OPEN").c_str(), 0644), 0);
  // Reading and searching stay allowed, so OPEN can still be reached.
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);  // nothing may be created or deleted
  const std::string result = inChild([&]() -> std::string {
    // The group goes first: once the user id is given up, the process may no longer change its
    // group.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      return "cannot leave root";
    PosixFileStore disk(dir);
    // Shows that the directory can be used at all, so the denials below come from the modes under
    // test.
    if (disk.readAll("OPEN") != "public") return "cannot even read OPEN";
    std::string r;
    r += std::to_string(codeOf([&] { disk.readAll("LOCKED"); })) + " ";
    r += std::to_string(codeOf([&] { disk.openAppend("LOCKED"); })) + " ";
    r += std::to_string(codeOf([&] { disk.openAppend("NEWMSG"); })) + " ";
    r += std::to_string(codeOf([&] { disk.writeAll("dir.dat", "x"); })) + " ";
    // Deleting depends on the directory's mode, not the file's, so even a readable file must stay.
    r += std::to_string(codeOf([&] { disk.remove("OPEN"); }));
    return r;
  });
  ::chmod(dir.c_str(), 0700);
  if (result == "cannot leave root") GTEST_SKIP() << "running as root and setuid is not allowed";
  EXPECT_EQ(result, "70 70 70 70 70");
  EXPECT_EQ(names(), (std::set<std::string>{"LOCKED", "OPEN"}));
}

TEST_F(PosixFilesTest, ListPlainShowsOnlyRegularFilesWithoutExtension) {
  put("beta", "abc");
  put("ALPHA", "a");
  put("Gamma", "");
  put("vok232.cfg", "config");
  put("dir.dat", "listing");
  put(".hidden", "x");
  ASSERT_EQ(::mkdir(path("FOLDER").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(path("PIPE").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/null", path("DEVICE").c_str()), 0);
  std::vector<std::string> listed;
  const NameList names = store->listPlain();
  for (std::size_t i = 0; i < names.size(); ++i) listed.emplace_back(names[i]);
  // The order ignores case; plain byte order would put Gamma before beta.
  EXPECT_EQ(listed, (std::vector<std::string>{"ALPHA", "beta", "Gamma"}));

  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(dir.c_str(), &vfs), 0);
  EXPECT_GT(store->freeBytes(), 0u);
  // Free space changes while the test runs, so it is held between zero and the size of the file
  // system. The product is widened to 64 bits first.
  EXPECT_LE(store->freeBytes(), std::uint64_t{vfs.f_blocks} * vfs.f_frsize);
}

TEST_F(PosixFilesTest, WriteAllReplacesTheWholeContent) {
  store->writeAll("dir.dat", "a first listing, and a long one");
  // Shorter than the first text (6 bytes against 31), so any leftover tail would show.
  store->writeAll("DIR.DAT", "second");
  EXPECT_EQ(content("dir.dat"), "second");
  EXPECT_EQ(names(), std::set<std::string>{"dir.dat"});  // no temporary file left behind
}

TEST_F(PosixFilesTest, FailedWriteAllLeavesTheOldContentWhole) {
  put("dir.dat", "old listing");
  const std::string result = inChild([&] {
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    PosixFileStore disk(dir);
    // The 200 bytes cannot fit under the limit of 100, so the write fails partway. The old text
    // must survive and the unfinished temporary file must be gone.
    return std::to_string(codeOf([&] { disk.writeAll("dir.dat", std::string(200, 'n')); }));
  });
  EXPECT_EQ(result, std::to_string(fileFailureCode(EFBIG)));
  EXPECT_EQ(content("dir.dat"), "old listing");
  EXPECT_EQ(names(), std::set<std::string>{"dir.dat"});
}

}  // namespace
}  // namespace vok
