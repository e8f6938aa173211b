// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtty/ptt.h"

#include <stdexcept>

#ifdef VOK_HAVE_HAMLIB
#include <hamlib/rig.h>
#endif

namespace vok::rtty {
namespace {

// Keys the transmitter through Hamlib or not at all, as openPtt chooses from the type string. The
// Hamlib variant configures and opens the rig in its constructor, so an object that exists is
// ready to key, and its destructor drops the key before closing. The other variant just remembers
// the last state it was given. Without VOK_HAVE_HAMLIB it is the one variant built, and the other
// types throw.
class NoPtt : public Ptt {
 public:
  void set(bool on) override { on_ = on; }
  bool get() override { return on_; }

 private:
  bool on_ = false;
};

#ifdef VOK_HAVE_HAMLIB
class HamlibPtt : public Ptt {
 public:
  explicit HamlibPtt(const PttOptions& o) {
    rig_set_debug(RIG_DEBUG_NONE);
    rig_ = rig_init(static_cast<rig_model_t>(o.rigModel));
    if (!rig_)
      throw std::runtime_error("PTT: Hamlib knows no rig model " + std::to_string(o.rigModel));
    // A destructor does not run when its constructor throws, so the handle from rig_init has to be
    // released here before the error goes on.
    try {
      // Hamlib takes the port and PTT settings before rig_open, which uses them to open the
      // devices.
      if (!o.rigDevice.empty()) conf("rig_pathname", o.rigDevice);
      if (o.rigSpeed > 0) conf("serial_speed", std::to_string(o.rigSpeed));
      // The last branch takes every other type as cm108, which holds because openPtt lets no other
      // name through.
      const std::string type = o.type == "cat"   ? "RIG"
                               : o.type == "rts" ? "RTS"
                               : o.type == "dtr" ? "DTR"
                                                 : "CM108";
      conf("ptt_type", type);
      if (o.type != "cat") {
        if (o.pttDevice.empty()) throw std::runtime_error("PTT " + o.type + " needs --ptt-device");
        conf("ptt_pathname", o.pttDevice);
      }
      if (const int e = rig_open(rig_); e != RIG_OK) {
        throw std::runtime_error(std::string("PTT: Hamlib cannot open the rig: ") + rigerror(e));
      }
    } catch (...) {
      rig_cleanup(rig_);
      throw;
    }
  }
  ~HamlibPtt() override {
    // The key is released while the rig is still open, so that the transmitter is not left on. The
    // result is ignored because a destructor must not throw.
    rig_set_ptt(rig_, RIG_VFO_CURR, RIG_PTT_OFF);
    rig_close(rig_);
    rig_cleanup(rig_);
  }
  void set(bool on) override {
    if (const int e = rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF); e != RIG_OK) {
      throw std::runtime_error(std::string("PTT: Hamlib cannot key the rig: ") + rigerror(e));
    }
  }
  bool get() override {
    ptt_t ptt = RIG_PTT_OFF;
    if (const int e = rig_get_ptt(rig_, RIG_VFO_CURR, &ptt); e != RIG_OK) {
      throw std::runtime_error(std::string("PTT: Hamlib cannot read the PTT: ") + rigerror(e));
    }
    // Hamlib has several keyed states, such as microphone and data, so anything but off counts as
    // keyed.
    return ptt != RIG_PTT_OFF;
  }

 private:
  void conf(const char* name, const std::string& value) {
    const token_t token = rig_token_lookup(rig_, name);
    // A name this rig's backend does not know and a value it refuses end in the same message.
    if (token == RIG_CONF_END || rig_set_conf(rig_, token, value.c_str()) != RIG_OK) {
      throw std::runtime_error(std::string("PTT: Hamlib refuses ") + name + " \"" + value + "\"");
    }
  }
  RIG* rig_ = nullptr;
};
#endif

}  // namespace

std::unique_ptr<Ptt> openPtt(const PttOptions& o) {
  if (o.type == "none") return std::make_unique<NoPtt>();
  // Tested ahead of the build switch, so a misspelt type is reported as such even where Hamlib is
  // not built in.
  if (o.type != "cat" && o.type != "rts" && o.type != "dtr" && o.type != "cm108") {
    throw std::runtime_error("PTT \"" + o.type + "\": none, cat, rts, dtr or cm108");
  }
#ifdef VOK_HAVE_HAMLIB
  return std::make_unique<HamlibPtt>(o);
#else
  throw std::runtime_error("PTT " + o.type + ": built without Hamlib (libhamlib-dev)");
#endif
}

}  // namespace vok::rtty
