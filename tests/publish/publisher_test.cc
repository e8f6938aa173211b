// SPDX-License-Identifier: GPL-3.0-or-later
// The publisher never waits for a reader: a reader that stops reading loses records and
// sees the gap, one that has gone is dropped, and the others get every record in order.
// The station's feed turns its screen, states and log into those records.
#include "publish/publisher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/fd_reserve.h"
#include "publish/station_feed.h"
#include "support/harness_io.h"

namespace vok::test {
namespace {

// A reader of the publisher's socket, as vok232-web is one.
class Reader {
 public:
  explicit Reader(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("connect " + path);
  }
  ~Reader() { closeFd(fd_); }
  void close() { closeFd(fd_); }

  // The records waiting, without waiting for more.
  std::vector<std::string> drain() {
    std::vector<std::string> out;
    std::vector<char> buffer(1 << 20);
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return out;
      const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
      if (n <= 0) return out;
      out.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
  }

  // Whether the publisher has closed this reader's connection with no record waiting.
  bool ended() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char byte;
    return recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }

 private:
  int fd_ = -1;
};

class PublisherTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = makeScratchDir("vok-publish"); }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path() const { return dir_ + "/station.sock"; }
  std::string dir_;
};

TEST_F(PublisherTest, ReadersGetTheGreetingThenEveryRecordInOrder) {
  Publisher pub(path());
  pub.setGreeting([] { return std::vector<std::string>{"hello"}; });
  Reader first(path());
  for (int i = 1; i <= 500; ++i) pub.publish("record " + std::to_string(i));
  std::vector<std::string> expected = {"hello"};
  for (int i = 1; i <= 500; ++i) expected.push_back("record " + std::to_string(i));
  EXPECT_EQ(first.drain(), expected);
  EXPECT_EQ(pub.readers(), 1u);

  // A reader that comes later is taken in at the first record after it came, once
  // the publisher looks again (at most every 100 ms).
  Reader second(path());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  pub.publish("record 501");
  EXPECT_EQ(second.drain(), (std::vector<std::string>{"hello", "record 501"}));
  EXPECT_EQ(first.drain(), std::vector<std::string>{"record 501"});
}

TEST_F(PublisherTest, AReaderThatStopsReadingLosesRecordsAndNeverHoldsThePublisherUp) {
  // Were a send to wait for the reader, this would hang: the alarm ends the test then.
  alarm(60);
  Publisher pub(path());
  Reader stalled(path());
  Reader gone(path());
  pub.publish("{\"seq\":0}");  // takes both readers in
  gone.close();
  const std::string padding(400, 'x');
  const auto start = std::chrono::steady_clock::now();
  for (int seq = 1; seq <= 20000; ++seq)
    pub.publish("{\"seq\":" + std::to_string(seq) + ",\"pad\":\"" + padding + "\"}");
  const auto took = std::chrono::steady_clock::now() - start;
  alarm(0);
  EXPECT_EQ(pub.readers(), 1u) << "the reader that went is dropped";
  EXPECT_GT(pub.lost(), 0u) << "8 MB cannot fit the stalled reader's buffer";
  // The records it kept are in order, from the start, and the gap shows in the numbers.
  const std::vector<std::string> got = stalled.drain();
  ASSERT_GT(got.size(), 10u);
  std::vector<double> seqs;
  for (const std::string& r : got) seqs.push_back(nlohmann::json::parse(r)["seq"].get<double>());
  for (std::size_t i = 1; i < seqs.size(); ++i) ASSERT_LT(seqs[i - 1], seqs[i]);
  EXPECT_EQ(seqs[1], 1);
  EXPECT_LT(got.size(), 20001u);
  // Once it reads again, it gets what comes next.
  pub.publish("{\"seq\":20001}");
  EXPECT_EQ(stalled.drain(), std::vector<std::string>{"{\"seq\":20001}"});
  std::printf("20000 records of 420 bytes to a stalled reader: %.1f ms\n",
              std::chrono::duration<double, std::milli>(took).count());
}

TEST_F(PublisherTest, ASocketLeftByAnEarlierRunIsReplacedButNoOtherFile) {
  { Publisher first(path()); }
  Publisher again(path());  // the first removed its socket; a second start finds none
  EXPECT_NO_THROW(Publisher(dir_ + "/other.sock"));
  const std::string plain = dir_ + "/vok232.log";
  std::system(("echo keep > '" + plain + "'").c_str());
  try {
    Publisher wrong(plain);
    FAIL() << "a regular file was taken for a socket";
  } catch (const PublishError& e) {
    EXPECT_EQ(std::string(e.what()),
              "publish socket " + plain + ": a file that is not a socket is there");
  }
  EXPECT_EQ(access(plain.c_str(), F_OK), 0);
}

// Readers that connect `n` at a time at most, so that the listening queue (8) never
// holds a connect up, each batch taken in by a publish of "come in".
void comeIn(Publisher& pub, const std::string& path, std::vector<std::unique_ptr<Reader>>& readers,
            int n) {
  for (int i = 0; i < n; ++i) {
    readers.push_back(std::make_unique<Reader>(path));
    if (i % 6 == 5 || i == n - 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      pub.publish("come in");
    }
  }
}

TEST_F(PublisherTest, ReadersPastTheLimitAreClosedAndSaidOnce) {
  Publisher pub(path(), 4);
  std::vector<std::string> notices;
  pub.setNotice([&](const std::string& text) { notices.push_back(text); });
  std::vector<std::unique_ptr<Reader>> readers;
  comeIn(pub, path(), readers, 10);
  int served = 0;
  int closed = 0;
  for (auto& r : readers) {
    if (!r->drain().empty()) ++served;
    if (r->ended()) ++closed;
  }
  EXPECT_EQ(served, 4);
  EXPECT_EQ(closed, 6);
  EXPECT_EQ(pub.readers(), 4u);
  EXPECT_EQ(pub.refused(), 6u);
  EXPECT_EQ(notices, std::vector<std::string>{"publish socket " + path() +
                                              ": 4 readers already; further readers are refused"});

  // Down to three readers, one that comes is taken in, but refusing it more is not news.
  readers[0]->close();
  pub.publish("drops one");
  comeIn(pub, path(), readers, 5);
  EXPECT_EQ(pub.readers(), 4u);
  EXPECT_EQ(pub.refused(), 10u);
  EXPECT_EQ(notices.size(), 1u);

  // Down to two, a reader is taken in again, and refusing is said again.
  int gone = 0;
  for (auto& r : readers)
    if (gone < 2 && !r->ended() && !r->drain().empty()) {
      r->close();
      ++gone;
    }
  pub.publish("drops two");
  EXPECT_EQ(pub.readers(), 2u);
  comeIn(pub, path(), readers, 4);
  EXPECT_EQ(pub.readers(), 4u);
  EXPECT_EQ(notices.size(), 2u);
}

TEST_F(PublisherTest, ReadersNeverTakeTheDescriptorsTheOwnerKeeps) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  Publisher pub(path(), 1000);
  std::vector<std::string> notices;
  pub.setNotice([&](const std::string& text) { notices.push_back(text); });
  // Twenty readers in another process, as readers are, coming a few at a time.
  const pid_t readers = fork();
  ASSERT_GE(readers, 0);
  if (readers == 0) {
    std::vector<std::unique_ptr<Reader>> held;
    for (int i = 0; i < 20; ++i) {
      held.push_back(std::make_unique<Reader>(path()));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    pause();
    _exit(0);
  }
  // Room for three readers beside the reserve (descriptors the process inherited past
  // the limit take none).
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const long inUse = 64 - freeDescriptors();
  low.rlim_cur = static_cast<rlim_t>(inUse + 3 + kOwnDescriptors);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  struct Restore {
    rlimit limit;
    pid_t readers;
    ~Restore() {
      setrlimit(RLIMIT_NOFILE, &limit);
      kill(readers, SIGKILL);
      waitpid(readers, nullptr, 0);
    }
  } restore{saved, readers};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pub.readers() + pub.refused() < 20 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    pub.publish("record");
  }
  EXPECT_EQ(pub.readers(), 3u);
  EXPECT_EQ(pub.refused(), 17u);
  EXPECT_EQ(notices, std::vector<std::string>{
                         "publish socket " + path() +
                         ": no descriptors to spare for another reader; further readers are "
                         "refused"});
  // What the owner keeps is there to be opened, to the last descriptor.
  std::vector<int> own;
  for (long i = 0; i < kOwnDescriptors; ++i) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "descriptor " << i << " of the reserve: " << std::strerror(errno);
    own.push_back(fd);
  }
  EXPECT_EQ(open("/dev/null", O_RDONLY | O_CLOEXEC), -1);
  for (int fd : own) ::close(fd);
  EXPECT_TRUE(descriptorsToSpare());
}

TEST_F(PublisherTest, ALivePublisherKeepsItsSocket) {
  Publisher live(path());
  try {
    Publisher second(path());
    FAIL() << "a second publisher took a live socket";
  } catch (const PublishError& e) {
    EXPECT_EQ(std::string(e.what()),
              "publish socket " + path() + ": another program is publishing there");
  }
  Reader reader(path());
  live.publish("still here");
  EXPECT_EQ(reader.drain(), std::vector<std::string>{"still here"});

  // A socket nobody listens on any more (its program was killed) is taken over.
  const std::string stale = dir_ + "/stale.sock";
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, stale.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  ::close(fd);
  Publisher takeover(stale);
  Reader late(stale);
  takeover.publish("new");
  EXPECT_EQ(late.drain(), std::vector<std::string>{"new"});
}

TEST(JsonString, EscapesWhatCouldBreakTheRecordOrAPage) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
      {"</script><img src=x onerror=alert(1)>",
       R"("\u003c/script\u003e\u003cimg src=x onerror=alert(1)\u003e")"},
      {"a & b", R"("a \u0026 b")"},
      {std::string("\x1b[2J\r\n\t\x7f\0", 9), R"("\u001b[2J\r\n\t\u007f\u0000")"},
      {"\xe2\x98\xba", "\"\xe2\x98\xba\""},  // UTF-8 passes as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonString(c.in), c.out) << c.in;
    const auto back = nlohmann::json::parse(jsonString(c.in), nullptr, false);
    ASSERT_TRUE(back.is_string()) << c.in;
    EXPECT_EQ(back.get<std::string>(), c.in);
  }
}

class StationFeedTest : public PublisherTest {};

TEST_F(StationFeedTest, StatesScreenAndLogBecomeRecords) {
  Publisher pub(path());
  StationFeed feed(pub, "2026-12-22T19:30:05Z");
  Reader reader(path());
  struct Nothing : Screen {
    void clear() override {}
    void print(const std::string&) override {}
    void printLine(const std::string&) override {}
  } inner;
  PublishedScreen screen(inner, feed);
  PublishedLog log(nullptr, feed);
  std::string why;
  feed.entered(StateId::StartUp);  // no change: the feed starts there
  feed.entered(StateId::IdleScreen);
  screen.printLine("Waiting For Logon...");
  screen.print("");  // shows nothing, so says nothing
  screen.print(std::string("\x1b[2J<b>\xb0", 8));
  feed.entered(StateId::Login);
  feed.entered(StateId::CommandWait);
  log.append("2026-12-22T19:31:00Z command .talk", why);  // the page call sounds first
  feed.entered(StateId::PageWait);
  feed.entered(StateId::Chat);
  log.append("2026-12-22T19:31:30Z page answered: chat", why);
  feed.entered(StateId::PromptStep);
  feed.entered(StateId::Upload);
  feed.entered(StateId::LineWait);
  feed.entered(StateId::IdleReset);
  feed.air(false, "web <192.0.2.7>");
  std::vector<std::string> got = reader.drain();
  const std::vector<std::string> expected = {
      R"({"seq":1,"type":"hello","since":"2026-12-22T19:30:05Z","state":"idle","air":"on"})",
      R"({"seq":2,"type":"screen","op":"line","text":"Waiting For Logon...\r\n"})",
      "{\"seq\":3,\"type\":\"screen\",\"op\":\"print\",\"text\":\"\xe2\x86\x90["
      "2J\\u003cb\\u003e\xe2\x96\x91\"}",
      R"({"seq":4,"type":"state","state":"session"})",
      R"({"seq":5,"type":"log","line":"2026-12-22T19:31:00Z command .talk"})",
      R"({"seq":6,"type":"state","state":"page"})",
      R"({"seq":7,"type":"state","state":"chat"})",
      R"({"seq":8,"type":"log","line":"2026-12-22T19:31:30Z page answered: chat"})",
      R"({"seq":9,"type":"state","state":"session"})",
      R"({"seq":10,"type":"state","state":"upload"})",
      R"({"seq":11,"type":"state","state":"line lost"})",
      R"({"seq":12,"type":"state","state":"line back"})",
      R"({"seq":13,"type":"state","state":"idle"})",
      R"({"seq":14,"type":"air","air":"off","by":"web \u003c192.0.2.7\u003e"})",
  };
  // The reader connected before the first record, "idle" (seq 1), which took it in: the
  // greeting (the state as of that record) comes first, then the record itself.
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0], expected[0]);
  got.erase(got.begin());
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], R"({"seq":1,"type":"state","state":"idle"})");
  got.erase(got.begin());
  EXPECT_EQ(got, std::vector<std::string>(expected.begin() + 1, expected.end()));

  // A reader that comes later is greeted with the air as it is now.
  Reader later(path());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  feed.entered(StateId::Login);  // a record, which takes the new reader in
  const std::vector<std::string> greeted = later.drain();
  ASSERT_FALSE(greeted.empty());
  EXPECT_EQ(
      greeted[0],
      R"({"seq":15,"type":"hello","since":"2026-12-22T19:30:05Z","state":"session","air":"off"})");
}

}  // namespace
}  // namespace vok::test
