// SPDX-License-Identifier: GPL-3.0-or-later
// vok232-web: the station's web page. Reads the station's publish socket, its
// directory and log, and the sound-card controller's socket; serves the pages.
#include <httplib.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "hub.h"
#include "log_index.h"
#include "options/option_parser.h"
#include "routes.h"
#include "server.h"
#include "sessions.h"
#include "site.h"
#include "web_settings.h"

int main(int argc, char* argv[]) {
  using namespace vok::web;
  // Each of the pool's threads would otherwise get a malloc arena of its own, each
  // keeping what a big page once took: a dozen requests at once then hold several times
  // the memory that two arenas do (the unit allows 64 MB).
  mallopt(M_ARENA_MAX, 2);
  WebSettings settings;
  TokenFile token;
  try {
    settings = parseWebSettings(argc, argv);
    if (settings.help) {
      std::fputs(webHelpText().c_str(), stdout);
      return 0;
    }
    if (settings.version) {
      std::fputs(vok::options::versionLine("vok232-web").c_str(), stdout);
      return 0;
    }
    const std::string conf = settings.directory + "/web.conf";
    std::ifstream in(conf, std::ios::binary);
    if (in)
      applyWebSettingsFile(
          settings,
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), conf,
          settings.given);
    struct stat info {};
    if (::stat(settings.directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      throw WebSettingsError("station directory " + settings.directory + ": not a directory");
    token = checkAccess(settings);
  } catch (const WebSettingsError& e) {
    std::fputs(vok::options::mistake("vok232-web", e.what()).c_str(), stderr);
    return 2;
  } catch (const vok::options::OptionError& e) {
    std::fputs(vok::options::mistake("vok232-web", e.what()).c_str(), stderr);
    return 2;
  }

  // The signals are taken by one thread of their own, which stops the server.
  sigset_t stops;
  sigemptyset(&stops);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Hub hub;
  Sessions sessions;
  LogIndex logIndex;
  WebServer server;
  const Site site{settings, token, hub, sessions, logIndex};
  installRoutes(server, site);

  std::string why;
  const int port = server.listenOn(settings.address, settings.port, why);
  if (port < 0) {
    std::fprintf(stderr, "vok232-web: cannot listen on %s port %d: %s\n", settings.address.c_str(),
                 settings.port, why.c_str());
    return 2;
  }
  const bool v6 = settings.address.find(':') != std::string::npos;
  const std::string url = "http://" + (v6 ? "[" + settings.address + "]" : settings.address) + ":" +
                          std::to_string(port) + "/";
  if (isLoopback(settings.address))
    std::printf("vok232-web: %s (station %s)%s\n", url.c_str(), settings.directory.c_str(),
                token.token.empty() ? "" : ", token required");
  else
    std::printf(
        "vok232-web: %s (station %s), token required; not encrypted: a "
        "TLS-terminating proxy belongs in front of it\n",
        url.c_str(), settings.directory.c_str());
  std::fflush(stdout);

  if (!settings.stationSocket.empty())
    std::thread([&hub, path = settings.stationSocket] { readFeed(path, "station", hub); }).detach();
  if (!settings.airSocket.empty())
    std::thread([&hub, path = settings.airSocket] { readFeed(path, "air", hub); }).detach();
  // Nothing of the program's is kept anywhere: it ends without waiting for its clients.
  // The log is read once now, so that the first page does not wait for it.
  std::thread([&site] { site.log(); }).detach();
  std::thread([stops] {
    int signal = 0;
    sigwait(&stops, &signal);
    std::fflush(stdout);
    std::_Exit(0);
  }).detach();
  server.listen_after_bind();
  std::fflush(stdout);
  std::_Exit(0);
}
