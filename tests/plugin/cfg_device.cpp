/*
 * Wraps a simulated K8K device kind with a configuration store. Single and multi-register writes
 * to the import registers collect an uploaded file, and a 0 written to the import end register
 * records it as a Commit. Reads of the export registers hand out the stored content two bytes per
 * register. Other requests, and configuration requests made before login when login is required,
 * go to the wrapped K8K kind. One mutex guards the state that commits(), export_ends() and
 * SetContent() share with Handle.
 */
#include "cfg_device.h"

namespace cfgsim {

namespace {

constexpr uint16_t kImportLength = 0x800B, kImportBlock = 0x800C, kImportEnd = 0x807F;
constexpr uint16_t kExportLength = 0x8080, kExportBlock = 0x8081, kExportEnd = 0x80F4;

// Lengths travel byte-swapped: a length of 231 (0x00E7) arrives as register value 0xE700, and Swap
// turns it back into 231.
uint16_t Swap(uint16_t v) { return uint16_t(v << 8 | v >> 8); }

zvsim::Outcome Echo(const zvsim::Request& q) {
    zvsim::Outcome o;
    o.pdu = {q.fc};
    o.pdu.insert(o.pdu.end(), q.data, q.data + 4);
    return o;
}

zvsim::Outcome Registers(uint8_t fc, const std::vector<uint16_t>& regs) {
    zvsim::Outcome o;
    o.pdu = {fc, uint8_t(2 * regs.size())};
    for (uint16_t r : regs) zvsim::PutBe16(o.pdu, r);
    return o;
}

}  // namespace

bool CfgKind::Handle(zvsim::DeviceLogic& dev, const zvsim::Request& q, zvsim::ConnState& st,
                     zvsim::Outcome* out) {
    const bool single = q.fc == 106 && q.n >= 4;
    // The byte count at data[4] must fit inside the request, so the multi-write copy below never
    // reads past q.data + q.n.
    const bool multiple = q.fc == 116 && q.n >= 5 && q.n >= 5u + q.data[4];
    const bool read = q.fc == 103 && q.n >= 4;
    const bool ours = (single && (q.addr == kImportLength || q.addr == kImportBlock || q.addr == kImportEnd ||
                                  q.addr == kExportEnd)) ||
                      (multiple && q.addr == kImportBlock) ||
                      (read && (q.addr == kExportLength || q.addr == kExportBlock));
    if (!ours || (login_ && !st.logged_in)) return k8k_->Handle(dev, q, st, out);

    std::lock_guard<std::mutex> l(mu_);
    if (single) {
        uint16_t value = q.qty;  // the register value of a single write
        if (q.addr == kImportLength) {
            announced_ = Swap(value);
            received_.clear();
        } else if (q.addr == kImportBlock) {
            received_.push_back(uint8_t(value >> 8));
            received_.push_back(uint8_t(value));
        } else if (q.addr == kImportEnd && value == 0) {
            Commit c;
            c.announced = announced_;
            c.received = received_.size();
            // Drops pad bytes beyond the announced length: with 231 announced and 232 received,
            // 231 are kept; if fewer arrived, all received bytes are kept.
            c.content.assign(received_.begin(), received_.begin() + long(std::min(announced_, received_.size())));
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
    // A length read rewinds the cursor, so each export starts again from byte 0 of content_.
    if (q.addr == kExportLength) {
        cursor_ = 0;
        *out = Registers(q.fc, {Swap(uint16_t(content_.size()))});
        return true;
    }
    // Bytes past the end of content read as 0: with 231 bytes and the cursor at 230, the register
    // is content[230] << 8, and the cursor moves on to 232.
    std::vector<uint16_t> regs(q.qty);
    for (auto& r : regs) {
        uint8_t hi = cursor_ < content_.size() ? content_[cursor_] : 0;
        uint8_t lo = cursor_ + 1 < content_.size() ? content_[cursor_ + 1] : 0;
        r = uint16_t(hi << 8 | lo);
        cursor_ += 2;
    }
    *out = Registers(q.fc, regs);
    return true;
}

void CfgKind::SetContent(std::vector<uint8_t> c) {
    std::lock_guard<std::mutex> l(mu_);
    content_ = std::move(c);
}

std::vector<Commit> CfgKind::commits() const {
    std::lock_guard<std::mutex> l(mu_);
    return commits_;
}

int CfgKind::export_ends() const {
    std::lock_guard<std::mutex> l(mu_);
    return export_ends_;
}

std::shared_ptr<CfgKind> ConfigureCfgDevice(zvsim::TcpDevice& dev, const zvsim::K8kConfig& cfg) {
    // ConfigureK8k must run first, so the kind taken under the logic's mutex is the K8K kind that
    // CfgKind forwards every other request to.
    dev.ConfigureK8k(cfg);
    std::shared_ptr<zvsim::DeviceKind> k8k;
    {
        std::lock_guard<std::mutex> l(dev.logic().mu_);
        k8k = dev.logic().kind_;
    }
    auto kind = std::make_shared<CfgKind>(k8k, cfg.login);
    dev.SetKind(kind);
    return kind;
}

}  // namespace cfgsim
