/*
 * Intercepts the configuration transfer registers of a simulated K8K device and hands every other
 * request to the wrapped K8K kind. An import is a byte-swapped length followed by blocks, recorded
 * as a Commit when the end register is written with zero. An export hands out the stored content
 * two bytes per register, from a cursor that each length read resets. A restart request runs the
 * registered hook, which a DownWindow uses to take the TCP device down on its own thread and bring
 * it back later.
 */
#include "sim/cfg_device.h"

#include "sim/udp_responder.h"

#include <cstdio>

namespace zvsim {

namespace {

constexpr uint16_t kImportLength = 0x800B, kImportBlock = 0x800C, kImportEnd = 0x807F;
constexpr uint16_t kExportLength = 0x8080, kExportBlock = 0x8081, kExportEnd = 0x80F4;
constexpr uint8_t kRestartFc = 108;
constexpr uint16_t kRestartSub = 1, kRestartData = 0xFF00;
// How long a restart waits for the requesting connection to close before
// the device goes down anyway.
constexpr int kCloseWaitMs = 1000;

// Exchanges the two bytes of a register, since the length registers carry their value
// byte-swapped: 0x0102 becomes 0x0201.
uint16_t Swap(uint16_t v) { return uint16_t(v << 8 | v >> 8); }

Outcome Echo(const Request& q) {
    Outcome o;
    o.pdu = {q.fc, q.data[0], q.data[1], q.data[2], q.data[3]};
    return o;
}

// Register answer: function code, byte count (two per register), then each register big-endian, so
// two registers give a count of 4.
Outcome Registers(uint8_t fc, const std::vector<uint16_t>& regs) {
    Outcome o;
    o.pdu = {fc, uint8_t(2 * regs.size())};
    for (uint16_t r : regs) PutBe16(o.pdu, r);
    return o;
}

}  // namespace

bool CfgKind::Handle(DeviceLogic& dev, const Request& q, ConnState& st,
                     Outcome* out) {
    const bool single = q.fc == 106 && q.n >= 4;
    // Five header bytes plus the byte count in data[4] must have arrived, so the block copy
    // further down stays inside the received data.
    const bool multiple = q.fc == 116 && q.n >= 5 && q.n >= 5u + q.data[4];
    const bool read = q.fc == 103 && q.n >= 4;
    // Only these function/address pairs are served here; anything else, such as a read of an
    // import register, goes to the K8K kind.
    const bool ours = (single && (q.addr == kImportLength || q.addr == kImportBlock || q.addr == kImportEnd ||
                                  q.addr == kExportEnd)) ||
                      (multiple && q.addr == kImportBlock) ||
                      (read && (q.addr == kExportLength || q.addr == kExportBlock));
    // A restart is not one of ours, so after the hook the request still reaches the K8K kind,
    // which writes the echo.
    const bool restart = q.fc == kRestartFc && q.n >= 4 && q.addr == kRestartSub && q.qty == kRestartData;
    if (restart && (!login_ || st.logged_in)) {
        // Under the lock, so that on_restart(nullptr) waits for a hook in flight.
        std::lock_guard<std::mutex> l(mu_);
        if (restart_hook_) restart_hook_();
    }
    // On a login device, a connection that has not logged in is answered by the K8K kind even for
    // transfer registers.
    if (!ours || (login_ && !st.logged_in)) return k8k_->Handle(dev, q, st, out);

    std::lock_guard<std::mutex> l(mu_);
    if (single) {
        uint16_t value = q.qty;  // the register value of a single write
        if (q.addr == kImportLength) {
            // A new length starts the import over: bytes received before it are discarded.
            announced_ = Swap(value);
            received_.clear();
        } else if (q.addr == kImportBlock) {
            received_.push_back(uint8_t(value >> 8));
            received_.push_back(uint8_t(value));
        } else if (q.addr == kImportEnd && value == 0) {
            Commit c;
            c.announced = announced_;
            c.received = received_.size();
            // Pad bytes beyond the announced length are dropped; if fewer bytes arrived than
            // announced, only those are kept. Announced 5, received 6: the first 5.
            c.content.assign(received_.begin(), received_.begin() + long(std::min(announced_, received_.size())));
            if (keep_imports_) content_ = c.content;
            commits_.push_back(std::move(c));
        } else if (q.addr == kExportEnd && value == 0) {
            ++export_ends_;
        }
        *out = Echo(q);
        return true;
    }
    if (multiple) {
        received_.insert(received_.end(), q.data + 5, q.data + 5 + q.data[4]);
        *out = Echo(q);
        return true;
    }
    if (q.addr == kExportLength) {
        // Reading the export length restarts the export from the first byte.
        cursor_ = 0;
        *out = Registers(q.fc, {Swap(uint16_t(content_.size()))});
        return true;
    }
    // Bytes past the content read as zero, so a 3-byte content read as two registers gives c0c1
    // then c2 followed by 00.
    std::vector<uint16_t> regs(q.qty);
    for (auto& r : regs) {
        uint8_t hi = cursor_ < content_.size() ? content_[cursor_] : 0;
        uint8_t lo = cursor_ + 1 < content_.size() ? content_[cursor_ + 1] : 0;
        r = uint16_t(hi << 8 | lo);
        // The cursor runs on past the end, so further block reads return zeros until the length is
        // read again.
        cursor_ += 2;
    }
    *out = Registers(q.fc, regs);
    return true;
}

void CfgKind::SetContent(std::vector<uint8_t> c) {
    std::lock_guard<std::mutex> l(mu_);
    content_ = std::move(c);
}

std::vector<uint8_t> CfgKind::content() const {
    std::lock_guard<std::mutex> l(mu_);
    return content_;
}

void CfgKind::set_keep_imports(bool on) {
    std::lock_guard<std::mutex> l(mu_);
    keep_imports_ = on;
}

void CfgKind::on_restart(std::function<void()> hook) {
    std::lock_guard<std::mutex> l(mu_);
    restart_hook_ = std::move(hook);
}

std::vector<Commit> CfgKind::commits() const {
    std::lock_guard<std::mutex> l(mu_);
    return commits_;
}

int CfgKind::export_ends() const {
    std::lock_guard<std::mutex> l(mu_);
    return export_ends_;
}

// The current kind is read under the logic mutex, the one SetKind holds, and becomes the fallback
// of the new CfgKind.
std::shared_ptr<CfgKind> WrapCfgKind(TcpDevice& dev, bool login) {
    std::shared_ptr<DeviceKind> k8k;
    {
        std::lock_guard<std::mutex> l(dev.logic().mu_);
        k8k = dev.logic().kind_;
    }
    auto kind = std::make_shared<CfgKind>(k8k, login);
    dev.SetKind(kind);
    return kind;
}

std::shared_ptr<CfgKind> ConfigureCfgDevice(TcpDevice& dev, const K8kConfig& cfg) {
    dev.ConfigureK8k(cfg);
    return WrapCfgKind(dev, cfg.login);
}

// thread_ is the last member declared, so Run starts only after the other members are set.
DownWindow::DownWindow(TcpDevice& tcp, UdpResponder* udp, int down_ms)
    : tcp_(tcp), udp_(udp), down_ms_(down_ms), thread_([this] { Run(); }) {}

DownWindow::~DownWindow() { Stop(); }

void DownWindow::Stop() {
    {
        std::lock_guard<std::mutex> l(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DownWindow::Trigger() {
    // The search goes silent at once; TCP follows once the echo is out.
    if (udp_) udp_->SilentForMs(down_ms_);
    // Sampled before the echo goes out, so the requester's disconnect is counted after this value.
    const int closed = tcp_.closed();  // before the echo goes out
    std::lock_guard<std::mutex> l(mu_);
    // Only the first of several restarts queued before Run catches up sets the baseline; the later
    // ones share its down window.
    if (requested_ == done_) closed_before_ = closed;
    ++requested_;
    cv_.notify_all();
}

int DownWindow::restarts() const {
    std::lock_guard<std::mutex> l(mu_);
    return requested_;
}

bool DownWindow::WaitDown(int n, int timeout_ms) const {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return gone_ >= n; });
}

bool DownWindow::WaitUp(int n, int timeout_ms) const {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return done_ >= n && requested_ == done_; });
}

void DownWindow::Run() {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
        cv_.wait(l, [&] { return stopping_ || requested_ > done_; });
        if (stopping_) return;
        const int upto = requested_;
        const int closed = closed_before_;
        l.unlock();
        // The requester reads the echo, then disconnects.
        tcp_.WaitForClosed(closed + 1, kCloseWaitMs);
        tcp_.Stop();
        l.lock();
        gone_ = upto;
        cv_.notify_all();
        const auto until = Clock::now() + std::chrono::milliseconds(down_ms_);
        // A Stop during the down time returns at once and leaves the device down.
        cv_.wait_until(l, until, [&] { return stopping_; });
        if (stopping_) return;
        l.unlock();
        std::string err;
        // A failed restart is only reported; done_ still advances, so WaitUp can return true while
        // nothing listens.
        if (!tcp_.Start(&err)) std::fprintf(stderr, "zvsim: %s:%u back after a restart: %s\n", tcp_.addr().c_str(),
                                            unsigned(tcp_.port()), err.c_str());
        l.lock();
        done_ = upto;
        cv_.notify_all();
    }
}

}  // namespace zvsim
