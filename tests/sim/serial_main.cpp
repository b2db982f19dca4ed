// zvsim_serial: serves the units of a description file on a serial line.
//
//   zvsim_serial --serial TTY --mode rtu|ascii [--unit U]... [--log-requests] DEVICE-FILE
//
// The banks and kind of the file's first entry (usually a `target` line with
// `unit` sections) answer for every --unit given (default 1); other unit ids
// stay silent. Prints "ready <tty>" once it serves, runs until SIGTERM or
// SIGINT. --log-requests prints one line per request on stdout:
// "req <hex bytes>" (RTU) or "req <text>" (ASCII, without CR LF).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/serial_sim.h"
#include "sim/site.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zvsim_serial --serial TTY --mode rtu|ascii [--unit U]... [--log-requests] DEVICE-FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tty, mode, conf;
  bool log_requests = false;
  std::vector<uint8_t> units;
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (!std::strcmp(argv[i], "--serial") && more) tty = argv[++i];
    else if (!std::strcmp(argv[i], "--mode") && more) mode = argv[++i];
    else if (!std::strcmp(argv[i], "--log-requests")) log_requests = true;
    else if (!std::strcmp(argv[i], "--unit") && more) {
      char* end = nullptr;
      long u = std::strtol(argv[++i], &end, 0);
      if (*end || u < 0 || u > 255) return Usage();
      units.push_back(static_cast<uint8_t>(u));
    } else if (argv[i][0] == '-') return Usage();
    else if (conf.empty()) conf = argv[i];
    else return Usage();
  }
  if (tty.empty() || conf.empty() || (mode != "rtu" && mode != "ascii")) return Usage();
  if (units.empty()) units.push_back(1);

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  zvsim::Site site;
  std::string err;
  if (!site.LoadFile(conf, &err)) {
    std::fprintf(stderr, "zvsim_serial: %s: %s\n", conf.c_str(), err.c_str());
    return 1;
  }
  if (site.entries().empty()) {
    std::fprintf(stderr, "zvsim_serial: %s: no device\n", conf.c_str());
    return 1;
  }
  zvsim::TcpDevice& dev = *site.entries().front().device;

  const bool ascii = mode == "ascii";
  if (log_requests) {
    dev.set_frame_sink([ascii](const zvsim::Frame& f) {
      std::string shown = ascii ? std::string(f.bytes.begin(), f.bytes.end()) : zvsim::Hex(f.bytes);
      while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
      std::printf("req %s\n", shown.c_str());
      std::fflush(stdout);
    });
  }

  zvsim::SerialDevice line(tty, ascii ? zvsim::SerialMode::kAscii : zvsim::SerialMode::kRtu, units, &dev.logic());
  if (!line.Start(&err)) {
    std::fprintf(stderr, "zvsim_serial: %s\n", err.c_str());
    return 1;
  }
  std::printf("ready %s\n", tty.c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  line.Stop();
  return 0;
}
