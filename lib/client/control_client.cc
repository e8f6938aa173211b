// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace vok::client {

namespace {

using Clock = std::chrono::steady_clock;

// Closes the descriptor on every way out.
struct Socket {
  // Stays -1 until a socket is opened, so the destructor closes nothing when creating it fails.
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// The packet gives line breaks a meaning: a second line says who asked. A break inside one of the
// strings would shift what follows it onto another line, so requestPacket refuses it.
bool hasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// Whole seconds read as seconds, anything else as milliseconds: 10000 gives "10 s", 1500 gives
// "1500 ms".
std::string seconds(std::chrono::milliseconds t) {
  const auto ms = t.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Connects to `path`, waiting while the station's queue of new clients is full.
void connectTo(int fd, const std::string& path, Clock::time_point deadline,
               std::chrono::milliseconds timeout) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path exactly as long as sun_path is refused too, because the copy below also needs room for
  // the terminating NUL.
  if (path.empty() || path.size() >= sizeof addr.sun_path)
    throw ControlError("control socket \"" + path + "\": the path is empty or too long");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  for (;;) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return;
    // Kept at once, since building the messages below may change errno.
    const int err = errno;
    if (err == EINTR) continue;
    // The deadline is looked at only after a failed try, so even a zero timeout gets one attempt.
    // Once it has passed, EAGAIN falls through to the switch and is reported there.
    if (err == EAGAIN && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    switch (err) {
      case ENOENT:
        throw ControlError("no control socket at " + path +
                           " (is the station running, with its control setting?)");
      case ECONNREFUSED:
        throw ControlError("no station listens at " + path + " (the station is not running)");
      case EACCES:
      case EPERM:
        throw ControlError(path + ": permission denied (the control socket is the station user's)");
      case ENOTSOCK:
        throw ControlError(path + " is not a socket");
      case EAGAIN:
        throw ControlError("the station at " + path + " took no new client within " +
                           seconds(timeout));
      default:
        throw ControlError("control socket " + path + ": " + std::strerror(err));
    }
  }
}

}  // namespace

std::string requestPacket(const std::string& verb, const std::string& text,
                          const std::string& via) {
  if (verb.empty()) throw ControlError("no request given");
  // The first blank ends the verb, so a blank inside it would turn its tail into text.
  if (verb.find_first_of(" \t") != std::string::npos || hasLineBreak(verb))
    throw ControlError("\"" + verb + "\" is not a request: a request is one word");
  if (hasLineBreak(text)) throw ControlError("the text of a request is one line");
  if (hasLineBreak(via)) throw ControlError("who asked (via) is one line");
  // Verb "chat", text "hello" and via "web" give "chat hello", a line feed and "via web", 18 bytes
  // in all. An empty text leaves no trailing blank.
  std::string packet = text.empty() ? verb : verb + " " + text;
  if (!via.empty()) packet += "\nvia " + via;
  if (packet.size() > kMaxRequestBytes)
    throw ControlError("the request is " + std::to_string(packet.size()) +
                       " bytes; the station takes at most " + std::to_string(kMaxRequestBytes));
  return packet;
}

std::string request(const std::string& socketPath, const std::string& verb, const std::string& text,
                    const std::string& via, std::chrono::milliseconds timeout) {
  // Built before the socket is opened, so a malformed request throws without reaching the station.
  const std::string packet = requestPacket(verb, text, via);
  // One deadline covers both connecting and waiting for the reply; time spent on a full queue is
  // taken from the wait.
  const Clock::time_point deadline = Clock::now() + timeout;
  Socket s;
  s.fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s.fd < 0) throw ControlError(std::string("control socket: ") + std::strerror(errno));
  connectTo(s.fd, socketPath, deadline, timeout);
  // A SOCK_SEQPACKET send passes the packet whole or fails, so there is no remainder to send.
  // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that could end the client.
  while (::send(s.fd, packet.data(), packet.size(), MSG_NOSIGNAL) < 0) {
    if (errno == EINTR) continue;
    if (errno == EPIPE || errno == ECONNRESET)
      throw ControlError("the station at " + socketPath + " closed the connection at once");
    throw ControlError("sending to " + socketPath + ": " + std::strerror(errno));
  }
  char buffer[4096];
  for (;;) {
    const Clock::time_point now = Clock::now();
    // Rounded up: with 0.4 ms left, rounding down would give poll a zero wait and spin until the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    if (now >= deadline)
      throw ControlError("the station at " + socketPath + " did not answer within " +
                         seconds(timeout));
    pollfd p{s.fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR)
      throw ControlError("waiting for " + socketPath + ": " + std::strerror(errno));
    // A timeout or a signal goes back to the top, where the deadline decides.
    if (ready <= 0) continue;
    const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
    if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A client the station does not take (another user's) is closed at once, unanswered.
    throw ControlError("the station at " + socketPath + " closed the connection without an answer");
  }
}

ReplyKind replyKind(const std::string& reply) {
  const std::string word = reply.substr(0, reply.find(' '));
  if (word == "ok") return ReplyKind::Ok;
  if (word == "refused") return ReplyKind::Refused;
  return ReplyKind::Error;
}

std::map<std::string, std::string> replyFields(const std::string& reply) {
  std::map<std::string, std::string> fields;
  // The scan starts at the first blank, which skips "ok". For "ok state=idle air=on" the blanks at
  // 2 and 13 bound "state=idle"; no blank follows "air=on", so npos makes substr take the rest.
  if (replyKind(reply) != ReplyKind::Ok) return fields;
  std::size_t at = reply.find(' ');
  while (at != std::string::npos) {
    const std::size_t start = at + 1;
    at = reply.find(' ', start);
    const std::string word = reply.substr(start, at == std::string::npos ? at : at - start);
    const std::size_t equals = word.find('=');
    // Words without a key are passed over. The first equals sign splits, so a value may hold more
    // of them, and a repeated key keeps its last value.
    if (equals != std::string::npos && equals > 0)
      fields[word.substr(0, equals)] = word.substr(equals + 1);
  }
  return fields;
}

std::string replyReason(const std::string& reply) {
  if (replyKind(reply) == ReplyKind::Ok) return {};
  const std::size_t space = reply.find(' ');
  // Without this test a bare "error" would return itself, because npos + 1 wraps to 0.
  return space == std::string::npos ? std::string() : reply.substr(space + 1);
}

}  // namespace vok::client
