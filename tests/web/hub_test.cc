// SPDX-License-Identifier: GPL-3.0-or-later
// The hub between the feeds and the pages: a page gets the station's records it has not
// seen, in order, then the new ones; the air only where it asked for it; a page that does
// not keep up is cut off (its browser comes back for the ring); bad records go nowhere.
#include "web/hub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vok::web {
namespace {

using std::chrono::milliseconds;

std::string screen(int n) {
  return R"({"seq":)" + std::to_string(n) + R"(,"type":"screen","op":"line","text":"line )" +
         std::to_string(n) + R"("})";
}

TEST(Hub, APageGetsWhatItHasNotSeenThenWhatComes) {
  Hub hub;
  hub.record("station",
             R"({"seq":1,"type":"hello","since":"2026-12-22T19:30:05Z","state":"idle"})");
  hub.record("station", screen(2));
  hub.record("station", screen(3));
  const std::string connected =
      "event: feed\ndata: {\"source\":\"station\",\"connected\":true}\n\n";
  auto all = hub.subscribe(0, false);
  EXPECT_EQ(all->next(milliseconds(0)),
            "id: 1\ndata: {\"seq\":1,\"type\":\"hello\",\"since\":\"2026-12-22T19:30:05Z\","
            "\"state\":\"idle\"}\n\n"
            "id: 2\ndata: " +
                screen(2) + "\n\nid: 3\ndata: " + screen(3) + "\n\n" + connected);
  auto after2 = hub.subscribe(2, false);  // a browser back with Last-Event-ID 2
  EXPECT_EQ(after2->next(milliseconds(0)), "id: 3\ndata: " + screen(3) + "\n\n" + connected);
  auto stale = hub.subscribe(99, false);  // ids of an earlier run of this program
  EXPECT_EQ(stale->next(milliseconds(0)).substr(0, 6), "id: 1\n");
  hub.record("station", screen(4));
  EXPECT_EQ(all->next(milliseconds(0)), "id: 4\ndata: " + screen(4) + "\n\n");
  EXPECT_EQ(hub.snapshot().state, "idle");
  EXPECT_EQ(hub.snapshot().since, "2026-12-22T19:30:05Z");
  EXPECT_EQ(hub.lastId(), 4u);
}

TEST(Hub, TheAirGoesOnlyToThePagesThatAskedAndItsLastHalfMinuteIsKept) {
  Hub hub;
  auto console = hub.subscribe(0, false);
  auto air = hub.subscribe(0, true);
  console->next(milliseconds(0));
  air->next(milliseconds(0));
  const auto record = [](int mark) {
    return R"({"type":"air","mark":)" + std::to_string(mark) + R"(,"spectrum":[-70]})";
  };
  hub.record("air", record(2125));
  hub.record("air", record(2126));
  EXPECT_EQ(console->next(milliseconds(0)), "");
  EXPECT_EQ(air->next(milliseconds(0)),
            "event: air\ndata: " + record(2125) + "\n\nevent: air\ndata: " + record(2126) + "\n\n");
  // A new page gets the last 120 (30 s at four a second), oldest first, for its waterfall.
  for (int mark = 2127; mark < 2300; ++mark) hub.record("air", record(mark));
  const std::string late = hub.subscribe(0, true)->next(milliseconds(0));
  EXPECT_EQ(late.find(record(2179)), std::string::npos);
  EXPECT_EQ(late.find("event: air\ndata: " + record(2180)), 0u);
  EXPECT_NE(late.find(record(2299)), std::string::npos);
  // A station record on the air's socket is not the air; the air gone, nothing is kept.
  hub.record("air", screen(1));
  EXPECT_EQ(air->next(milliseconds(0)).find("screen"), std::string::npos);
  hub.feed("air", false);
  EXPECT_EQ(hub.subscribe(0, true)->next(milliseconds(0)).find("event: air"), std::string::npos);
}

TEST(Hub, RecordsThatAreNoObjectWithATypeOrThatWouldBreakTheStreamAreDropped) {
  Hub hub;
  auto page = hub.subscribe(0, false);
  page->next(milliseconds(0));
  for (const char* bad :
       {"", "not json", "[1,2]", R"({"seq":1})", R"({"type":""})", R"({"type":"screen")",
        R"({"type":"screen"} x)", R"({"type":"screen","text":"\ud800"})",
        "{\"type\":\"screen\",\"text\":\"\xff\"}", "{\"type\":\"screen\",\n\"text\":\"x\"}",
        "{\"type\":\"screen\",\"text\":\"x\"}\r\ndata: forged"})
    hub.record("station", bad);
  EXPECT_EQ(page->next(milliseconds(0)), "");
  EXPECT_EQ(hub.lastId(), 0u);
}

TEST(Hub, StreamsPastTheLimitAreRefusedUntilOneGoes) {
  Hub hub;
  auto first = hub.subscribe(0, false, 2);
  auto second = hub.subscribe(0, true, 2);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(hub.subscribe(0, false, 2), nullptr);
  hub.unsubscribe(first);
  EXPECT_NE(hub.subscribe(0, false, 2), nullptr);
}

TEST(Hub, APageThatDoesNotKeepUpIsCutOffAndTheOthersGoOn) {
  Hub hub;
  auto slow = hub.subscribe(0, false);
  auto reading = hub.subscribe(0, false);
  const std::string big =
      R"({"type":"screen","op":"line","text":")" + std::string(10000, 'x') + "\"}";
  for (int i = 0; i < 400; ++i) {  // 4 MB: past the 2 MB a page may lag
    hub.record("station", big);
    reading->next(milliseconds(0));
  }
  EXPECT_TRUE(slow->ended());
  EXPECT_FALSE(reading->ended());
  hub.close();
  EXPECT_TRUE(reading->ended());
}

}  // namespace
}  // namespace vok::web
