// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/failure.h"
#include "platform/posix/serial.h"

namespace vok {
namespace {

using namespace std::string_literals;

// The length is passed explicitly, so NUL bytes inside a mark reach the ring instead of ending the
// string early.
void feed(ReceiveRing& ring, const std::string& bytes) {
  ring.take(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Reads the ring empty: each character as two hex digits, each failure as <code>.
std::string drain(ReceiveRing& ring) {
  std::string out;
  // A failed read may leave the ring's size as it was, so the size alone cannot be relied on to
  // end the loop; the guard does. A damaged character takes two passes, one for its failure and
  // one for its byte.
  for (int guard = 0; ring.size() > 0 && guard < 2000; ++guard) {
    if (!out.empty()) out += ' ';
    try {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", ring.readChar());
      out += hex;
    } catch (const Failure& f) {
      out += "<" + std::to_string(f.code) + ">";
    }
  }
  return out;
}

// With PARMRK set the kernel sends a damaged byte X as \377 \0 X and a genuine \377 as \377 \377.
// In the framing case, \r (0d) comes out as <57> and then 8d, which is 0d with 80 added.
TEST(ReceiveRing, DecodesTheKernelsMarks) {
  const struct {
    const char* what;
    std::vector<std::string> reads;  // the bytes of each read from the device
    const char* delivered;
  } cases[] = {
      {"order kept", {"ab"s, "c"s}, "61 62 63"},
      {"doubled \\377 is one \\377", {"\x01\xff\xff\x02"s}, "01 ff 02"},
      {"framing error: 57 once, then the byte with its top bit set",
       {"a\xff\x00\rb"s},
       "61 <57> 8d 62"},
      {"break: a damaged NUL", {"\xff\x00\x00"s}, "<57> 80"},
      {"damaged \\377", {"\xff\x00\xff"s}, "<57> ff"},
      {"two damaged in a row",
       {"\xff\x00"
        "A\xff\x00"
        "B"s},
       "<57> c1 <57> c2"},
      {"mark split across reads", {"x\xff"s, "\x00"s, "\n"s, "\xff"s, "\xff"s}, "78 <57> 8a ff"},
      {"\\377 before another byte is kept as it came",
       {"\xff"
        "A"s},
       "ff 41"},
  };
  for (const auto& c : cases) {
    // A new ring for each case keeps an unfinished mark or a pending failure from spilling into
    // the next one.
    ReceiveRing ring;
    // Each string is a separate take(), so a mark cut off at the end of one read has to be
    // remembered until the next.
    for (const std::string& r : c.reads) feed(ring, r);
    EXPECT_EQ(drain(ring), c.delivered) << c.what;
  }
}

TEST(ReceiveRing, DamagedCharacterStaysUntilDelivered) {
  ReceiveRing ring;
  feed(ring,
       "\xff\x00"
       "Z"s);
  // Three bytes from the device count as one character.
  EXPECT_EQ(ring.size(), 1u);
  EXPECT_THROW(ring.readChar(), Failure);
  EXPECT_EQ(ring.size(), 1u);  // the failed read removed nothing
  EXPECT_EQ(ring.readChar(), 'Z' | 0x80);
  EXPECT_EQ(ring.size(), 0u);
}

TEST(ReceiveRing, CharactersBeyond512AreLostAndTheNextReadFailsWith69) {
  ReceiveRing ring;
  std::string bytes;
  // The values stop at 199 (c7), so no byte is \377 and none can start a mark: 600 bytes are 600
  // characters, 88 more than fit.
  for (int i = 0; i < 600; ++i) bytes += static_cast<char>(i % 200);
  feed(ring, bytes);
  EXPECT_EQ(ring.size(), kReceiveRingSize);
  try {
    ring.readChar();
    ADD_FAILURE() << "no overflow failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, code::kBufferOverflow);
  }
  // The first 512 are kept, in order; the overflow is reported once.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(ring.readChar(), i % 200) << i;
  // Room again: new characters are taken.
  feed(ring, "ok");
  EXPECT_EQ(drain(ring), "6f 6b");
}

TEST(ReceiveRing, ReportsOverflowBeforeADamagedCharacter) {
  ReceiveRing ring;
  feed(ring,
       "\xff\x00"
       "A"s +
           std::string(600, 'x'));
  // The mark and 600 x's make 601 characters. The overflow is reported first although the damaged
  // character arrived before it, then 'A' (41) follows its own failure as c1.
  EXPECT_EQ(drain(ring).substr(0, 16), "<69> <57> c1 78 ");
}

TEST(ReceiveRing, ReadOfAnEmptyRingFails) {
  ReceiveRing ring;
  EXPECT_THROW(ring.readChar(), Failure);
}

// --- the settings the line is put in --------------------------------------------------

TEST(LineTermios, SetsTheFrameTheSettingsAskFor) {
  // Stop bits are given doubled: 2 leaves CSTOPB clear, while 3 and 4 both set it. Mark parity is
  // PARODD with CMSPAR, space parity CMSPAR alone.
  const struct {
    SerialSettings s;
    tcflag_t frame;  // CSIZE, PARENB, PARODD, CMSPAR, CSTOPB
    bool inpck;
  } cases[] = {
      {{"/dev/x", 300, 'E', 7, 2}, CS7 | PARENB, false},
      {{"/dev/x", 300, 'O', 7, 2}, CS7 | PARENB | PARODD, false},
      {{"/dev/x", 300, 'M', 7, 2}, CS7 | PARENB | PARODD | CMSPAR, false},
      {{"/dev/x", 300, 'S', 6, 2}, CS6 | PARENB | CMSPAR, false},
      {{"/dev/x", 300, 'N', 8, 2}, CS8, true},
      {{"/dev/x", 300, 'N', 5, 3}, CS5 | CSTOPB, true},
      {{"/dev/x", 300, 'E', 7, 4}, CS7 | PARENB | CSTOPB, false},
  };
  termios base{};
  // A device left in cooked mode with flow control and odd parity.
  base.c_iflag = ICRNL | IXON | ISTRIP | IGNBRK | BRKINT | INPCK | IGNPAR;
  base.c_oflag = OPOST | ONLCR;
  base.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  // CS8 has both CSIZE bits set, so a CS7 or CS6 frame comes out right only if the old size is
  // cleared before the new one is put in.
  base.c_cflag = CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.s.parity) + std::to_string(c.s.dataBits) + "/" +
                 std::to_string(c.s.stopBitsTimes2));
    const termios t = lineTermios(c.s, base);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.frame);
    EXPECT_EQ((t.c_iflag & INPCK) != 0, c.inpck);
    // ISTRIP would cut off the top bit, and IGNPAR would drop damaged bytes before they could be
    // marked.
    EXPECT_EQ(t.c_iflag & (IGNBRK | BRKINT | IGNPAR | ISTRIP | ICRNL | IXON | IXOFF), 0u);
    EXPECT_NE(t.c_iflag & PARMRK, 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    // CLOCAL makes the driver ignore the modem status lines, and CREAD turns the receiver on.
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
}

TEST(LineTermios, SetsEverySpeed) {
  const std::pair<int, speed_t> speeds[] = {
      {75, B75},     {110, B110},   {150, B150},   {300, B300},   {600, B600},    {1200, B1200},
      {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}};
  for (const auto& [bps, constant] : speeds) {
    // The base is all zeros, so both speeds can come only from the settings.
    const termios t = lineTermios(SerialSettings{"/dev/x", bps, 'E', 7, 2}, termios{});
    EXPECT_EQ(cfgetispeed(&t), constant) << bps;
    EXPECT_EQ(cfgetospeed(&t), constant) << bps;
  }
}

// --- the handshake wait ----------------------------------------------------------------

TEST(Handshake, WaitsForEachLineInTurnAtMostItsTime) {
  // Being below zero, this would pass now >= ctsAt at once, so the lambda below tests for it
  // separately.
  constexpr std::int64_t kNever = -1;
  const struct {
    const char* what;
    std::int64_t ctsAt, dsrAt;  // ms after the wait begins
    int missing;                // the line not asserted in time, 0 for none
    std::int64_t endsAt;        // ms when the wait ends
  } cases[] = {
      {"both up: no wait", 0, 0, 0, 0},
      {"CTS late but in time", 400, 0, 0, 400},
      {"CTS just in time", 1000, 0, 0, 1000},
      {"CTS too late", 1001, 0, TIOCM_CTS, 1000},
      {"CTS never", kNever, 0, TIOCM_CTS, 1000},
      {"DSR has its own 1000 ms after CTS", 800, 1700, 0, 1700},
      {"DSR too late after CTS", 800, 1801, TIOCM_DSR, 1800},
  };
  for (const auto& c : cases) {
    std::int64_t now = 0;
    // Time is simulated: the clock moves only when awaitLines sleeps, so the cases run without
    // delay and end at exact milliseconds.
    const HandshakeIo io{
        [&] {
          int bits = 0;
          if (c.ctsAt != kNever && now >= c.ctsAt) bits |= TIOCM_CTS;
          if (c.dsrAt != kNever && now >= c.dsrAt) bits |= TIOCM_DSR;
          return bits;
        },
        [&] { return now; },
        [&](int ms) {
          // A sleep of 0 ms would leave this clock standing still.
          ASSERT_GT(ms, 0);
          now += ms;
        },
    };
    // The second line's time starts when the first is up: with CTS at 800, DSR has until 1800, so
    // 1700 passes and 1801 fails.
    EXPECT_EQ(awaitLines(io, {TIOCM_CTS, TIOCM_DSR}, 1000), c.missing) << c.what;
    // The sleeps may not overshoot: a CTS at 400 must end the wait at exactly 400.
    EXPECT_EQ(now, c.endsAt) << c.what;
  }
}

}  // namespace
}  // namespace vok
