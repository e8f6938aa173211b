// SPDX-License-Identifier: GPL-3.0-or-later
// What the control socket takes as a request, and the reason it gives for what it does
// not take; and the client library's side of the same packets.
#include "control/control_request.h"

#include <gtest/gtest.h>

#include <string>

#include "client/control_client.h"

namespace vok::test {
namespace {

TEST(ControlRequest, WellFormedPacketsGiveTheirVerbTextAndVia) {
  struct Case {
    std::string packet;
    ControlVerb verb;
    std::string text;
    std::string via;
  };
  // One blank separates "chat" from its text and the rest is kept as it is, so a second blank
  // belongs to the text, as does one at the end. The two rows of 80 characters are at the limit
  // for the chat line and for via.
  const Case cases[] = {
      {"status", ControlVerb::Status, "", ""},
      {"status\n", ControlVerb::Status, "", ""},  // a line end after the last line
      {"answer\nvia web 192.0.2.7", ControlVerb::Answer, "", "web 192.0.2.7"},
      {"answer\r\nvia web 192.0.2.7\r\n", ControlVerb::Answer, "", "web 192.0.2.7"},
      {"chat Good evening, OM!", ControlVerb::Chat, "Good evening, OM!", ""},
      {"chat  two blanks kept ", ControlVerb::Chat, " two blanks kept ", ""},
      {"chat", ControlVerb::Chat, "", ""},  // an empty line of the chat
      {"chat " + std::string(80, 'x'), ControlVerb::Chat, std::string(80, 'x'), ""},
      {"end-chat", ControlVerb::EndChat, "", ""},
      {"identify\nvia vok232ctl", ControlVerb::Identify, "", "vok232ctl"},
      {"off-air", ControlVerb::OffAir, "", ""},
      {"on-air", ControlVerb::OnAir, "", ""},
      {"end-session\nvia " + std::string(80, 'v'), ControlVerb::EndSession, "",
       std::string(80, 'v')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    std::string error;
    const auto request = parseRequest(c.packet, error);
    // Ends the test at the first packet refused, because the checks below read through the request
    // and need one to be there.
    ASSERT_TRUE(request) << error;
    EXPECT_EQ(request->verb, c.verb);
    EXPECT_EQ(request->text, c.text);
    EXPECT_EQ(request->via, c.via);
  }
}

TEST(ControlRequest, MalformedPacketsAreNamedForTheirFault) {
  struct Case {
    std::string packet;
    const char* error;
  };
  // A blank after "answer" already counts as text, even with nothing behind it. A carriage return
  // inside a line is no line end and is reported as byte 0x0d. Of the two bytes of the accented
  // letter, the first is the one named. The packet of 513 bytes is no known verb either, but its
  // length is what gets reported.
  const Case cases[] = {
      {"", "no request: the first line is empty"},
      {"\nvia web", "no request: the first line is empty"},
      {"STATUS", "unknown request \"STATUS\""},  // verbs are lower case
      {"stat", "unknown request \"stat\""},
      {"status please", "status takes no text"},
      {"off-air now", "off-air takes no text"},
      {"answer ", "answer takes no text"},
      {"chat " + std::string(81, 'x'), "the chat line has 81 characters; at most 80"},
      {"chat bell\a", "the chat line holds byte 0x07: only printable ASCII is sent"},
      {"chat caf\xc3\xa9", "the chat line holds byte 0xc3: only printable ASCII is sent"},
      {"chat two\rlines", "the chat line holds byte 0x0d: only printable ASCII is sent"},
      {"status\nfrom web", "the second line is not \"via WHERE\""},
      {"status\nvia web\nmore", "a request has at most two lines: the request and \"via WHERE\""},
      {"status\nvia " + std::string(81, 'v'),
       "\"via\" is printable ASCII of at most 80 characters"},
      {"status\nvia tab\there", "\"via\" is printable ASCII of at most 80 characters"},
      {std::string(513, 'x'), "the request is longer than 512 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    std::string error;
    EXPECT_FALSE(parseRequest(c.packet, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(ControlRequest, TheOriginNamesViaAndThePeer) {
  // The same request is filled in step by step: with neither part the origin is empty, the peer
  // stands alone without a comma, and via goes in front of it once set.
  ControlRequest r;
  EXPECT_EQ(requestOrigin(r), "");
  r.peer = "uid 1000 pid 42";
  EXPECT_EQ(requestOrigin(r), "uid 1000 pid 42");
  r.via = "web 192.0.2.7";
  EXPECT_EQ(requestOrigin(r), "via web 192.0.2.7, uid 1000 pid 42");
}

// What the client library sends is what the socket takes, verb for verb.
TEST(ControlClient, PacketsItMakesAreTakenAndItRefusesWhatCannotBeSent) {
  // Chat is left out of this list because it is the verb that carries text; its packets are
  // compared below.
  for (const char* verb :
       {"status", "answer", "end-chat", "identify", "off-air", "on-air", "end-session"}) {
    std::string error;
    // With an empty text the packet must have no blank after the verb, or parseRequest would
    // refuse it as text that the verb does not take.
    const auto request = parseRequest(client::requestPacket(verb, "", "vok232ctl"), error);
    ASSERT_TRUE(request) << verb << ": " << error;
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(verbName(request->verb), verb);
    EXPECT_EQ(request->via, "vok232ctl");
  }
  EXPECT_EQ(client::requestPacket("chat", "hello there", ""), "chat hello there");
  EXPECT_EQ(client::requestPacket("chat", "hi", "web 192.0.2.7"), "chat hi\nvia web 192.0.2.7");

  struct Case {
    std::string verb, text, via;
    const char* error;
  };
  // Line breaks in the text or in via are refused because they would start a new line of the
  // packet and change its meaning. In the last row "chat " adds 5 bytes to the 600, which gives
  // the 605 in the message; the text is not cut to fit.
  const Case cases[] = {
      {"", "", "", "no request given"},
      {"off air", "", "", "\"off air\" is not a request: a request is one word"},
      {"chat", "two\nlines", "", "the text of a request is one line"},
      {"status", "", "a\rb", "who asked (via) is one line"},
      {"chat", std::string(600, 'x'), "",
       "the request is 605 bytes; the station takes at most 512"},
  };
  for (const Case& c : cases) {
    try {
      client::requestPacket(c.verb, c.text, c.via);
      ADD_FAILURE() << "no error for \"" << c.verb << "\"";
    } catch (const client::ControlError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(ControlClient, RepliesAreReadForTheirKindFieldsAndReason) {
  // The kind is the whole first word, so "okay" is not taken for "ok" although it begins with it.
  // A reply of no known kind counts as an error.
  EXPECT_EQ(client::replyKind("ok"), client::ReplyKind::Ok);
  EXPECT_EQ(client::replyKind("ok state=idle air=on"), client::ReplyKind::Ok);
  EXPECT_EQ(client::replyKind("refused no page is waiting"), client::ReplyKind::Refused);
  EXPECT_EQ(client::replyKind("error unknown request \"x\""), client::ReplyKind::Error);
  EXPECT_EQ(client::replyKind("okay"), client::ReplyKind::Error);  // not a reply the station gives
  EXPECT_EQ(client::replyFields("ok state=line-lost air=off"),
            (std::map<std::string, std::string>{{"state", "line-lost"}, {"air", "off"}}));
  // Fields are read from an "ok" reply; in a refusal the same words are part of the reason, which
  // is the text after the first word. An "ok" reply in turn has an empty reason.
  EXPECT_TRUE(client::replyFields("refused state=x").empty());
  EXPECT_EQ(client::replyReason("refused no page is waiting"), "no page is waiting");
  EXPECT_EQ(client::replyReason("ok state=idle"), "");
}

}  // namespace
}  // namespace vok::test
