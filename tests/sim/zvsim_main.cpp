// zvsim: serves the devices of a description file until SIGTERM or SIGINT.
//
//   zvsim [--log FILE] DEVICE-FILE
//
// Prints "ready <addr>:<port>" for each listening device once all are bound
// (its search responder and web pages too), then a last line "ready".
#include "sim/serial_main.h"
#include "sim/site.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>

namespace {

int Usage() {
  std::fprintf(stderr, "usage: zvsim [--log FILE] DEVICE-FILE\n"
               "       zvsim --serial TTY --mode rtu|ascii [--unit U]... [--log-requests] DEVICE-FILE\n");
  return 2;
}

// Login requests carry a scrambled password: the log keeps only their header.
bool IsLogin(const std::vector<uint8_t>& b, size_t off) {
  if (b.size() < off + 10) return false;
  uint16_t a = static_cast<uint16_t>((b[off + 8] << 8) | b[off + 9]);
  return b[off + 7] == 116 && (a == 0x8150 || a == 0x8133);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--serial") == 0) return ZvsimSerialMain(argc, argv);

  std::string log_path, conf;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) log_path = argv[++i];
    else if (argv[i][0] == '-') return Usage();
    else if (conf.empty()) conf = argv[i];
    else return Usage();
  }
  if (conf.empty()) return Usage();

  // Block the stop signals in every thread; main waits for them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  zvsim::Site site;
  std::string err;
  if (!site.LoadFile(conf, &err)) {
    std::fprintf(stderr, "zvsim: %s: %s\n", conf.c_str(), err.c_str());
    return 1;
  }

  for (auto& e : site.entries()) e.device->set_keep_log(false);

  std::ofstream log;
  std::mutex log_mu;
  const auto t0 = zvsim::Clock::now();
  if (!log_path.empty()) {
    log.open(log_path, std::ios::out | std::ios::trunc);
    if (!log) {
      std::fprintf(stderr, "zvsim: cannot write %s\n", log_path.c_str());
      return 1;
    }
    for (auto& e : site.entries()) {
      std::string name = e.name;
      e.device->set_frame_sink([&log, &log_mu, t0, name](const zvsim::Frame& f) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(f.time - t0).count();
        std::vector<uint8_t> shown = f.bytes;
        // Relay hosts see 6 target bytes in front of each frame.
        const bool login = IsLogin(shown, 0) || IsLogin(shown, 6);
        if (login) shown.resize(IsLogin(shown, 0) ? 10 : 16);
        std::lock_guard<std::mutex> l(log_mu);
        log << ms << ' ' << name << " conn=" << f.conn << ' ' << zvsim::Hex(shown)
            << (login ? " [login data hidden]" : "") << '\n';
        log.flush();
      });
    }
  }

  if (!site.Start(&err)) {
    std::fprintf(stderr, "zvsim: %s\n", err.c_str());
    return 1;
  }
  for (auto& e : site.entries())
    if (e.listens) std::printf("ready %s:%u\n", e.device->addr().c_str(), e.device->port());
  for (auto& e : site.entries())
    if (e.rtu) std::printf("ready %s:%u\n", e.rtu->addr().c_str(), e.rtu->port());
  for (auto& d : site.directories()) std::printf("ready %s:%u\n", d->addr().c_str(), d->port());
  std::printf("ready\n");
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  site.Stop();
  return 0;
}
