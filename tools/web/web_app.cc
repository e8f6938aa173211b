// SPDX-License-Identifier: GPL-3.0-or-later
#include "web_app.h"

#include <dirent.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <sstream>

#include "assets.h"
#include "html.h"
#include "publish/publisher.h"
#include "station_log.h"

namespace vok::web {
namespace {

// Builds the station's web pages and puts them on an httplib server. A request first passes the
// token check in the pre-routing handler; its route handler then reads the station directory, the
// log or the hub afresh and builds the body, which page() wraps in the common frame. No station
// data is kept between requests, so a changed file shows at the next load. The handlers capture
// this, so the WebApp and its hub must outlive the server. Bodies are raw HTML, so text from files
// or requests has to be escaped before it goes in.
constexpr std::size_t kMaxShownMessage = 1024 * 1024;
constexpr std::size_t kMaxLogRead = 16 * 1024 * 1024;  // the log's tail that the pages read
constexpr std::size_t kMaxLogShown = 2000;
// Checked in /events against the hub's subscriber count. A stream keeps its server thread for as
// long as the page stays open, so without a cap open pages could use up the threads that serve
// ordinary requests.
constexpr std::size_t kMaxStreams = 8;  // live pages at once; each holds a thread

// With default-src at 'none', a kind of resource not listed here is blocked by the browser. An
// inline script, an inline style or a font added to a page will not work until it moves under
// /static or this policy changes.
const char kPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// Reads at most `max` bytes, from the start or, with `tail`, from the end. A file that can't be
// opened gives the same empty string as an empty file, so callers can't tell the two apart.
std::string readFile(const std::string& path, std::size_t max, bool tail = false) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  // tellg gives -1 when the seek failed; the max turns that into size 0 instead of a huge unsigned
  // number.
  const auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg()));
  // With a size of 20 and a max of 16 the tail starts at byte 4, which may fall in the middle of a
  // line.
  const std::size_t from = tail && size > max ? size - max : 0;
  in.seekg(static_cast<std::streamoff>(from));
  std::string text(std::min(size - from, max), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Fewer bytes may arrive than the size promised, for instance when the file shrank after it was
  // measured; the cut keeps the padding zeros out of the result.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string trimmed(const std::string& text) {
  // Newlines are not in the set, because the callers have already split the text at them. Once a
  // first kept character is found, the search for the last one can't fail.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Tells messages from the other files in the station directory by name alone: vok232.cfg,
// web.conf, "." and ".." all fail on the dot. The cast to unsigned char matters, since isalnum is
// undefined for negative values.
bool messageName(const std::string& name) {
  if (name.empty() || name.size() > 8) return false;
  for (const char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The file of message `name` in `dir`, found without regard to case; empty: none.
std::string messageFile(const std::string& dir, const std::string& name) {
  // The path is built from the name found in the directory, not from the requested text, so a
  // request can only reach files that listMessages would show.
  for (const MessageInfo& m : listMessages(dir))
    if (upper(m.name) == upper(name)) return dir + "/" + m.name;
  return {};
}

// `token` must not be empty, or the modulo below divides by zero as soon as `given` has a byte;
// the callers test token_.empty() first.
bool sameToken(const std::string& given, const std::string& token) {
  // Every byte compared, whatever the first difference, so the time says nothing.
  unsigned char diff = given.size() == token.size() ? 0 : 1;
  // The modulo keeps the index inside `token` when `given` is longer. Such a pair can't match by
  // wrapping round, as the unequal lengths have already set diff to 1.
  for (std::size_t i = 0; i < given.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ token[i % token.size()]);
  return diff == 0;
}

// Finds the token's value in the Cookie header, or gives an empty string. In "a=1;
// vok232_token=XYZ; b=2" the key is found at 5 and the semicolon at 21, so the value has 21 - 5 -
// 13 = 3 characters.
std::string cookieToken(const httplib::Request& req) {
  const std::string cookies = req.get_header_value("Cookie");
  const std::string key = "vok232_token=";
  for (std::size_t at = 0; (at = cookies.find(key, at)) != std::string::npos; at += key.size()) {
    // A hit inside a longer cookie name, such as "xvok232_token=", is passed over and the search
    // goes on behind it.
    if (at != 0 && cookies[at - 1] != ' ' && cookies[at - 1] != ';') continue;
    const auto end = cookies.find(';', at);
    return cookies.substr(at + key.size(),
                          end == std::string::npos ? std::string::npos : end - at - key.size());
  }
  return {};
}

// Hours appear only when there are some: 65 gives "1:05" and 3725 gives "1:02:05". Negative
// lengths count as zero.
std::string duration(long seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
  return text;
}

// A unit is used only from ten of it upwards, so a rounded figure keeps at least two digits: 10239
// stays "10239 B", 10240 becomes "10 KB", and 5 MB is still written "5120 KB".
std::string humanBytes(std::uint64_t n) {
  char text[32];
  if (n >= 10 * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(n) / (1024 * 1024));
  else if (n >= 10 * 1024)
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(n) / 1024);
  else
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(n));
  return text;
}

// A bar chart of one figure per day, as SVG.
std::string barChart(const std::vector<DayFigures>& days, bool bytes, const std::string& title) {
  // Units of the viewBox, not screen pixels. The bars have 220 - 30 - 24 = 166 units of height and
  // 900 - 10 - 60 = 830 of width.
  const int width = 900, height = 220, left = 60, bottom = 30, top = 24;
  // Starting at 1 rather than 0 keeps the division by `most` valid when all the days are zero.
  double most = 1;
  for (const auto& d : days)
    most = std::max(most, bytes ? static_cast<double>(d.storedBytes) : d.sessions);
  std::ostringstream svg;
  svg << "<svg class=\"plot\" viewBox=\"0 0 " << width << ' ' << height
      << "\" role=\"img\" aria-label=\"" << htmlEscape(title) << "\">";
  svg << "<text x=\"" << left << "\" y=\"16\">" << htmlEscape(title) << "</text>";
  svg << "<line x1=\"" << left << "\" y1=\"" << height - bottom << "\" x2=\"" << width - 10
      << "\" y2=\"" << height - bottom << "\"/>";
  const std::string mostText =
      bytes ? humanBytes(static_cast<std::uint64_t>(most)) : std::to_string(static_cast<int>(most));
  svg << "<text x=\"4\" y=\"" << top + 8 << "\">" << htmlEscape(mostText) << "</text>";
  svg << "<text x=\"4\" y=\"" << height - bottom << "\">0</text>";
  // The width is shared evenly among the days: ten days get 83 units each, thirty about 27.7.
  const double step =
      days.empty() ? 0 : static_cast<double>(width - 10 - left) / static_cast<double>(days.size());
  for (std::size_t i = 0; i < days.size(); ++i) {
    const double value = bytes ? static_cast<double>(days[i].storedBytes) : days[i].sessions;
    // The highest day fills the 166 units and a day with half its figure gets 83. SVG's y grows
    // downwards, so the bar's top is the base line less this height.
    const double h = (height - bottom - top) * value / most;
    // Two units of each step are left as a gap. The clamp stops a few days from becoming slabs (a
    // step of 83 still gives 40) and keeps a bar visible when there are many (a step of 2 would
    // give 0, and gives 1).
    svg << "<rect class=\"" << (bytes ? "bar2" : "bar") << "\" x=\""
        << left + step * static_cast<double>(i) + 1 << "\" y=\"" << height - bottom - h
        << "\" width=\"" << std::clamp(step - 2, 1.0, 40.0) << "\" height=\"" << h << "\"><title>"
        << htmlEscape(days[i].day) << ": "
        << (bytes ? humanBytes(days[i].storedBytes) : std::to_string(days[i].sessions))
        << "</title></rect>";
  }
  if (!days.empty()) {
    svg << "<text x=\"" << left << "\" y=\"" << height - 10 << "\">" << htmlEscape(days.front().day)
        << "</text>";
    svg << "<text x=\"" << width - 80 << "\" y=\"" << height - 10 << "\">"
        << htmlEscape(days.back().day) << "</text>";
  }
  svg << "</svg>";
  return svg.str();
}

}  // namespace

// A directory that can't be opened gives an empty list, the same as one without messages.
std::vector<MessageInfo> listMessages(const std::string& dir) {
  std::vector<MessageInfo> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!messageName(name)) continue;
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link is left out even when it points to a
    // regular file. An entry that vanished after readdir is skipped too.
    if (::lstat((dir + "/" + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    std::tm tm{};
    gmtime_r(&info.st_mtime, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &tm);
    out.push_back({name, static_cast<unsigned long long>(info.st_size), date});
  }
  ::closedir(d);
  // readdir gives no useful order. Names compare byte by byte, so upper case sorts before lower
  // case.
  std::sort(out.begin(), out.end(),
            [](const MessageInfo& a, const MessageInfo& b) { return a.name < b.name; });
  return out;
}

// What the pages need from vok232.cfg; station() fills it anew at each call.
struct WebApp::Station {
  std::string callsign;
  std::string device;
};

// The hub is kept by reference and not owned. An empty token turns the access check off and
// deletion with it.
WebApp::WebApp(WebSettings settings, std::string token, Hub& hub)
    : s_(std::move(settings)), token_(std::move(token)), hub_(hub) {}

WebApp::Station WebApp::station() const {
  // vok232.cfg: callsign, SysOp, port, ...: a line each, or separated by commas.
  const std::string cfg = readFile(s_.directory + "/vok232.cfg", 64 * 1024);
  std::vector<std::string> fields;
  std::string field;
  for (const char c : cfg) {
    // Dropped so that a file with CR LF line ends splits like one with LF alone.
    if (c == '\r') continue;
    if (c == '\n' || c == ',') {
      // Empty fields are kept, because the fields are known by position: "CALL,,2" still has its
      // port third.
      fields.push_back(trimmed(field));
      field.clear();
    } else {
      field += c;
    }
  }
  // The last field may have no comma or newline behind it. This push also gives an empty or absent
  // file one empty field.
  fields.push_back(trimmed(field));
  Station st;
  st.callsign = fields.empty() ? "" : fields[0];
  st.device = fields.size() > 2 ? fields[2] : "";
  // The port field may be a number or a device path. Empty and "1" mean the first serial port and
  // "2" the second; other text is taken as the device itself.
  if (st.device.empty() || st.device == "1") st.device = "/dev/ttyS0";
  if (st.device == "2") st.device = "/dev/ttyS1";
  return st;
}

// The log named in the web settings wins, then the "log" line of vok232.conf, then vok232.log. If
// vok232.conf has several such lines, the last one counts.
std::string WebApp::logPath() const {
  std::string log = s_.log;
  if (log.empty()) {
    log = "vok232.log";
    std::istringstream conf(readFile(s_.directory + "/vok232.conf", 64 * 1024));
    for (std::string line; std::getline(conf, line);) {
      const auto equals = line.find('=');
      if (equals != std::string::npos && trimmed(line.substr(0, equals)) == "log")
        log = trimmed(line.substr(equals + 1));
    }
  }
  // A relative name is taken from the station directory, not from the working directory of this
  // process. An empty name stays empty, and readFile then finds no log.
  return log.empty() || log[0] == '/' ? log : s_.directory + "/" + log;
}

// Title and callsign are escaped here, but `name` and `body` go in as they are: the first must be
// one of the plain keys below, the second finished HTML.
std::string WebApp::page(const std::string& title, const std::string& name, const std::string& body,
                         bool liveFromNow) const {
  const std::string callsign = station().callsign;
  std::ostringstream html;
  html << "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
          "<title>"
       << htmlEscape(title) << " - VOK232 " << htmlEscape(callsign)
       << "</title><link rel=\"stylesheet\" href=\"/static/style.css\">"
          "<script src=\"/static/app.js\" defer></script></head><body data-page=\""
       << name << "\"";
  // Puts the hub's latest event id into the page, for pages whose body already shows the past.
  // /events accepts such an id as its `since` parameter.
  if (liveFromNow) html << " data-since=\"" << hub_.lastId() << "\"";
  html << "><header><strong>VOK232 " << htmlEscape(callsign) << "</strong><nav>";
  const std::pair<const char*, const char*> links[] = {{"station", "/"}, {"console", "/console"},
                                                       {"log", "/log"},  {"messages", "/messages"},
                                                       {"air", "/air"},  {"plot", "/plot"}};
  // The key serves three ends: capitalised it is the link's label, compared with `name` it marks
  // the current page, and the same `name` stands in data-page.
  for (const auto& [key, href] : links) {
    std::string label = key;
    label[0] = static_cast<char>(std::toupper(label[0]));
    html << "<a href=\"" << href << "\"" << (name == key ? " class=\"here\"" : "") << ">" << label
         << "</a>";
  }
  html << "</nav><span id=\"live\">connecting</span></header><main>" << body
       << "</main></body></html>";
  return html.str();
}

// Registers the default headers, the access check and the routes. The handlers run on the server's
// threads, possibly several at once, so they read the members but don't change them.
void WebApp::install(httplib::Server& server) {
  server.set_default_headers({{"Content-Security-Policy", kPolicy},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"X-Frame-Options", "DENY"},
                              {"Cache-Control", "no-store"}});
  // httplib calls this before it looks for a route, so the style sheet, the script and unknown
  // paths need the token as well. Unhandled lets the request go on to its route; Handled sends the
  // answer as it stands.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (token_.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const std::string auth = req.get_header_value("Authorization");
    // "Bearer " has seven characters, hence substr(7). A missing header or cookie comes out as an
    // empty string, which can't equal the non-empty token.
    if ((auth.rfind("Bearer ", 0) == 0 && sameToken(auth.substr(7), token_)) ||
        sameToken(cookieToken(req), token_))
      return httplib::Server::HandlerResponse::Unhandled;
    if (req.method == "GET" && req.has_param("token") &&
        sameToken(req.get_param_value("token"), token_)) {
      // Remembered by the browser for this station only; the address loses the token.
      res.set_header("Set-Cookie",
                     "vok232_token=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");
      // req.path has no query part, so the redirect drops the other parameters along with the
      // token. With 303 the browser fetches the address again, this time with the cookie.
      res.set_redirect(req.path, 303);
      return httplib::Server::HandlerResponse::Handled;
    }
    res.status = 401;
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Get("/static/style.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kStyleCss, "text/css; charset=utf-8");
  });
  server.Get("/static/app.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kAppJs, "text/javascript; charset=utf-8");
  });

  server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    const StationSnapshot snap = hub_.snapshot();
    // The log is read even when the hub is connected, because the callers and events below come
    // from it in either case.
    const std::vector<LogLine> log = readLog(readFile(logPath(), kMaxLogRead, true));
    const LastRun run = lastRun(log);
    const Station st = station();
    std::ostringstream b;
    // Facts come from the hub's snapshot while the station's feed is connected, otherwise from the
    // last run found in the log, with a warning beside the state.
    b << "<h1>Station</h1><dl class=\"facts\">";
    b << "<dt>State now</dt><dd><span id=\"state\" class=\"state"
      << (snap.state == "line lost" ? " lost" : "") << "\">"
      << htmlEscape(snap.connected ? snap.state : run.state) << "</span>"
      << (snap.connected
              ? ""
              : " <span class=\"warn\">(from the log: the station's feed is not connected)</span>")
      << "</dd>";
    b << "<dt>Up since</dt><dd id=\"since\">" << htmlEscape(snap.connected ? snap.since : run.since)
      << "</dd>";
    b << "<dt>Line</dt><dd>" << htmlEscape(st.device) << ": <span id=\"line\">"
      << htmlEscape(snap.connected ? snap.line : (run.state == "line lost" ? "lost" : "open"))
      << "</span></dd>";
    std::string pageResult = snap.pageResult;
    // No break at a match: later lines overwrite earlier ones, so the newest "page " event in the
    // log remains.
    if (pageResult.empty())
      for (const LogLine& l : log)
        if (l.event.rfind("page ", 0) == 0) pageResult = l.time + " " + l.event;
    b << "<dt>Last page</dt><dd id=\"page-result\">"
      << htmlEscape(pageResult.empty() ? "none yet" : pageResult) << "</dd></dl>";
    const std::vector<Session> all = sessions(log);
    b << "<h2>Last callers</h2><table><thead><tr><th>logon (UTC)</th><th>length</th><th>who</th>"
         "<th>ended</th><th>commands</th></tr></thead><tbody>";
    int shown = 0;
    // Walks backwards so that the newest callers come first, and stops at ten. A session without
    // an end time is shown as "on now".
    for (auto it = all.rbegin(); it != all.rend() && shown < 10; ++it, ++shown) {
      std::string commands;
      for (const std::string& c : it->commands) commands += (commands.empty() ? "" : ", ") + c;
      b << "<tr><td>" << htmlEscape(it->start) << "</td><td class=\"num\">" << duration(it->seconds)
        << "</td><td>" << htmlEscape(it->kind) << "</td><td>"
        << htmlEscape(it->end.empty() ? "on now" : it->how) << "</td><td class=\"logline\">"
        << htmlEscape(commands) << "</td></tr>";
    }
    if (all.empty()) b << "<tr><td colspan=\"5\">No caller yet.</td></tr>";
    b << "</tbody></table><h2>Latest events</h2><ul id=\"events\" class=\"events\">";
    for (std::size_t i = 0; i < log.size() && i < 12; ++i) {
      // Counts back from the last line; the loop's test against log.size() keeps this subtraction
      // from going below zero.
      const LogLine& l = log[log.size() - 1 - i];
      b << "<li>" << htmlEscape(l.time + " " + l.event) << "</li>";
    }
    b << "</ul>";
    res.set_content(page("Station", "station", b.str(), true), "text/html; charset=utf-8");
  });

  server.Get("/console", [this](const httplib::Request&, httplib::Response& res) {
    const std::string body =
        "<h1>Console</h1><pre id=\"screen\" class=\"screen\" aria-live=\"polite\"></pre>";
    res.set_content(page("Console", "console", body, false), "text/html; charset=utf-8");
  });

  server.Get("/log", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string q = req.get_param_value("q");
    const std::string day = req.get_param_value("day");
    const std::vector<LogLine> log = readLog(readFile(logPath(), kMaxLogRead, true));
    const std::vector<LogLine> found = search(log, q, day);
    std::ostringstream b;
    b << "<h1>Log</h1><form class=\"inline\" method=\"get\" action=\"/log\">"
         "<input type=\"search\" name=\"q\" placeholder=\"search\" value=\""
      << htmlEscape(q) << "\"><select name=\"day\"><option value=\"\">every day</option>";
    // The choice of days comes from the whole log read, not from the lines found, so another day
    // can be picked while a search is in force.
    const std::vector<std::string> all = days(log);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      b << "<option" << (*it == day ? " selected" : "") << ">" << htmlEscape(*it) << "</option>";
    b << "</select><button type=\"submit\">Find</button></form>";
    // Keeps the newest lines: with 2500 found it starts at 500 and shows 2000. The count above the
    // table still gives all 2500.
    const std::size_t from = found.size() > kMaxLogShown ? found.size() - kMaxLogShown : 0;
    b << "<p id=\"log-count\">" << found.size() << " line" << (found.size() == 1 ? "" : "s")
      << (from > 0 ? ", the last " + std::to_string(kMaxLogShown) + " shown" : "")
      << "</p><table><thead><tr><th>time (UTC)</th><th>event</th></tr></thead><tbody "
         "id=\"log-lines\""
      << (q.empty() && day.empty() ? "" : " data-filtered=\"yes\"") << ">";
    for (std::size_t i = from; i < found.size(); ++i)
      b << "<tr><td>" << htmlEscape(found[i].time) << "</td><td class=\"logline\">"
        << shownText(found[i].event) << "</td></tr>";
    b << "</tbody></table>";
    res.set_content(page("Log", "log", b.str(), true), "text/html; charset=utf-8");
  });

  server.Get("/messages", [this](const httplib::Request&, httplib::Response& res) {
    const std::vector<MessageInfo> list = listMessages(s_.directory);
    std::ostringstream b;
    b << "<h1>Messages (<span id=\"message-count\">" << list.size()
      << "</span>)</h1><table><thead><tr><th>name</th><th>bytes</th><th>modified (UTC)</th>"
         "</tr></thead><tbody id=\"message-list\">";
    for (const MessageInfo& m : list)
      b << "<tr><td><a href=\"/messages/" << htmlEscape(m.name) << "\">" << htmlEscape(m.name)
        << "</a></td><td class=\"num\">" << m.size << "</td><td>" << htmlEscape(m.date)
        << "</td></tr>";
    b << "</tbody></table>";
    res.set_content(page("Messages", "messages", b.str(), true), "text/html; charset=utf-8");
  });

  server.Get("/api/messages", [this](const httplib::Request&, httplib::Response& res) {
    std::string json = "[";
    for (const MessageInfo& m : listMessages(s_.directory)) {
      // The opening bracket is one character, so a longer string means an entry is already there
      // and a comma is due.
      if (json.size() > 1) json += ",";
      json += "{\"name\":" + jsonString(m.name) + ",\"size\":" + std::to_string(m.size) +
              ",\"date\":" + jsonString(m.date) + "}";
    }
    res.set_content(json + "]", "application/json");
  });

  server.Get(R"(/messages/([A-Za-z0-9]{1,8}))", [this](const httplib::Request& req,
                                                       httplib::Response& res) {
    // The route's pattern has already limited this to one to eight letters and digits.
    const std::string name = req.matches[1];
    const std::string file = messageFile(s_.directory, name);
    if (file.empty()) {
      res.status = 404;
      res.set_content(page("Messages", "messages",
                           "<h1>No message " + htmlEscape(upper(name)) + "</h1>", false),
                      "text/html; charset=utf-8");
      return;
    }
    // A longer message is cut after its first megabyte, without a note on the page.
    const std::string text = readFile(file, kMaxShownMessage);
    std::ostringstream b;
    b << "<h1>Message " << htmlEscape(upper(name)) << "</h1><pre class=\"message\">"
      << shownText(text) << "</pre>";
    // Without a token the POST route below refuses to delete, so the page explains this instead of
    // offering a form that can't work.
    if (token_.empty()) {
      b << "<p class=\"warn\">Deleting a message needs a token file (vok232-web(1)).</p>";
    } else {
      b << "<form class=\"inline\" method=\"post\" action=\"/messages/" << htmlEscape(upper(name))
        << "/delete\"><input type=\"password\" name=\"token\" placeholder=\"token\" "
           "autocomplete=\"off\" required><button type=\"submit\">Delete</button></form>";
    }
    res.set_content(page("Message " + upper(name), "messages", b.str(), false),
                    "text/html; charset=utf-8");
  });

  server.Post(R"(/messages/([A-Za-z0-9]{1,8})/delete)", [this](const httplib::Request& req,
                                                               httplib::Response& res) {
    // The cookie got the request past the general check, but the token must also be in the form: a
    // browser sends the cookie by itself, the typed token only when someone enters it. The test
    // for an empty token has to stay first, as sameToken can't take one.
    if (token_.empty() || !sameToken(req.get_param_value("token"), token_)) {
      res.status = 403;
      res.set_content(page("Messages", "messages",
                           "<h1>Not deleted</h1><p>Deleting needs the token.</p>", false),
                      "text/html; charset=utf-8");
      return;
    }
    const std::string file = messageFile(s_.directory, req.matches[1]);
    // A message that is not there and one that can't be removed get the same 404. It may also have
    // gone between the lookup and unlink.
    if (file.empty() || ::unlink(file.c_str()) != 0) {
      res.status = 404;
      res.set_content(page("Messages", "messages", "<h1>No such message</h1>", false),
                      "text/html; charset=utf-8");
      return;
    }
    // 303 turns the POST into a GET of the list, so reloading that page doesn't send the deletion
    // again.
    res.set_redirect("/messages", 303);
  });

  server.Get("/air", [this](const httplib::Request&, httplib::Response& res) {
    const bool air = hub_.snapshot().airConnected;
    std::ostringstream b;
    // The readings start as dashes and the canvas empty; the handler itself only knows whether a
    // controller is connected. A live feed asks for air data with air=1 at /events.
    b << "<h1>Air</h1><p id=\"air-note\" class=\"warn\">"
      << (air ? "" : "No sound-card controller is publishing.") << "</p>"
      << "<div class=\"meters\">"
         "<span>mark <b id=\"air-mark\">-</b></span><span>space <b id=\"air-space\">-</b></span>"
         "<span>tuning <b id=\"air-offset\">-</b></span>"
         "<span>signal <b id=\"air-signal\">-</b></span><span>noise <b "
         "id=\"air-noise\">-</b></span>"
         "<span>SNR <b id=\"air-snr\">-</b></span><span><b id=\"air-locked\">-</b></span>"
         "<span><b id=\"air-keyed\">-</b></span></div>"
         "<canvas id=\"waterfall\" class=\"waterfall\" width=\"512\" height=\"240\"></canvas>"
         "<p>The passband, newest at the top; the station's tones dotted in white, the tones "
         "the receiver follows in green.</p>";
    res.set_content(page("Air", "air", b.str(), false), "text/html; charset=utf-8");
  });

  server.Get("/plot", [this](const httplib::Request&, httplib::Response& res) {
    // Only the tail of the log is read, so in a very long log the first day shown may lack its
    // earlier lines.
    const std::vector<DayFigures> figures = perDay(readLog(readFile(logPath(), kMaxLogRead, true)));
    std::ostringstream b;
    b << "<h1>Sessions and stored bytes per day</h1>";
    // The summary below uses front() and back(), which need at least one day.
    if (figures.empty()) {
      b << "<p>The log has no lines yet.</p>";
    } else {
      b << barChart(figures, false, "sessions per day")
        << barChart(figures, true, "bytes stored per day");
      std::uint64_t bytes = 0;
      int count = 0;
      for (const auto& d : figures) {
        bytes += d.storedBytes;
        count += d.sessions;
      }
      b << "<p>" << count << (count == 1 ? " session and " : " sessions and ") << humanBytes(bytes)
        << " stored from " << htmlEscape(figures.front().day) << " to "
        << htmlEscape(figures.back().day) << ".</p>";
    }
    res.set_content(page("Plot", "plot", b.str(), false), "text/html; charset=utf-8");
  });

  server.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
    // Refused before subscribing, so a page turned away leaves nothing to clean up.
    if (hub_.subscribers() >= kMaxStreams) {
      res.status = 503;
      return;
    }
    std::uint64_t since = 0;
    // A browser that reconnects sends the id of the last event it got. The header goes before
    // `since`, which still holds the number from when the page was loaded and would repeat events
    // already seen.
    const std::string last = req.has_header("Last-Event-ID") ? req.get_header_value("Last-Event-ID")
                                                             : req.get_param_value("since");
    // Characters other than digits are skipped, so odd input raises no error; text without digits
    // leaves 0.
    for (const char c : last)
      if (c >= '0' && c <= '9') since = since * 10 + static_cast<std::uint64_t>(c - '0');
    auto sub = hub_.subscribe(since, req.get_param_value("air") == "1");
    // httplib calls the first function again and again until it returns false, and the last one
    // when the response is over. That last call gives the subscription back, so the stream no
    // longer counts against kMaxStreams.
    res.set_chunked_content_provider(
        "text/event-stream",
        [sub](std::size_t, httplib::DataSink& sink) {
          std::string text = sub->next(std::chrono::seconds(15));
          if (sub->ended()) return false;
          // In an event stream a line that starts with a colon is a comment, which the browser
          // ignores.
          if (text.empty()) text = ": still here\n\n";  // finds a page that has gone
          // A failed write returns false, which ends the stream and leads to the unsubscribe.
          return sink.write(text.data(), text.size());
        },
        [this, sub](bool) { hub_.unsubscribe(sub); });
  });
}

}  // namespace vok::web
