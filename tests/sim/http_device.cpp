/*
 * Serves the web pages of a simulated device through cpp-httplib: a login that opens a session
 * cookie, a password change staged on one page and applied on another, and a firmware upload whose
 * size and MD5 are recorded. Each request is logged and answered by page(), which runs under mu_
 * and also reads which fault rules match the path. handle() then shapes the reply: a stall, a body
 * cut short, filler streamed without end, or header bytes written straight to the socket. stop()
 * sets stopping_ and wakes stalls so that streams and header loops end, then stops the server and
 * joins its thread.
 */
#include "sim/http_device.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "zvio_settings.h"

namespace zvsim {

namespace {

// Indexed by marker_style, which token_field clamps to 0..3.
const char* const kTokenMarkers[] = {
    "name=\"Token\" value=\"",
    "name=\"token\" value=\"",
    "NAME=\"token\" VALUE=\"",
    "NAME=\"Token\" VALUE=\"",
};

const char kHomePage[] = "<html><head><title>Device</title></head><body><p>Device home</p></body></html>";
const char kUpgradePage[] =
    "<html><body><form method=\"post\" action=\"06_4_1.htm\" enctype=\"multipart/form-data\">"
    "<p>Firmware Update</p><input type=\"file\" name=\"file\">"
    "<input type=\"submit\" name=\"update\" value=\"Update\"></form></body></html>";

// The value of one cookie in a Cookie header, or nothing.
bool cookie_value(const std::string& header, const std::string& name, std::string& value) {
    // Walks the ';'-separated pairs, dropping leading spaces; the name must match up to the '='
    // exactly, so "SessionIdX=1" is not taken for "SessionId".
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string pair = header.substr(pos, end - pos);
        pair.erase(0, pair.find_first_not_of(' '));
        const size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.compare(0, eq, name) == 0 && eq == name.size()) {
            value = pair.substr(eq + 1);
            return true;
        }
        pos = end + 1;
    }
    return false;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Non-IPv4 addresses never match; the port is compared in host order.
bool same_ipv4(const sockaddr_storage& a, const std::string& ip, int port) {
    if (a.ss_family != AF_INET) return false;
    const auto& in = reinterpret_cast<const sockaddr_in&>(a);
    in_addr want{};
    return inet_pton(AF_INET, ip.c_str(), &want) == 1 && in.sin_addr.s_addr == want.s_addr &&
           ntohs(in.sin_port) == port;
}

// The accepted socket that carries a request: the one whose own and peer
// addresses are the request's. The server does not hand its sockets to the
// page handlers, so they are looked up among the process's descriptors.
int socket_of(const httplib::Request& req) {
    // Scans the process's descriptor table; "." and ".." are skipped by the digit test, and
    // descriptors without both a local and a peer address, such as listening sockets and files, by
    // the name lookups.
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int found = -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const int fd = std::atoi(e->d_name);
        sockaddr_storage own{}, peer{};
        socklen_t own_len = sizeof own, peer_len = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_len) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0)
            continue;
        // Both ends must match, because every accepted socket shares the local address and port.
        if (same_ipv4(own, req.local_addr, req.local_port) && same_ipv4(peer, req.remote_addr, req.remote_port)) {
            found = fd;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

// Returns the undecoded value of name in an a=b&c=d string; an absent field gives an empty string.
std::string FormField(const std::string& text, const std::string& name) {
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('&', pos);
        if (end == std::string::npos) end = text.size();
        // Matches only at the start of a field, so looking for "Password" skips "OldPassword=...",
        // and the second test keeps name= from running across an '&'.
        if (text.compare(pos, name.size() + 1, name + "=") == 0 && pos + name.size() + 1 <= end)
            return text.substr(pos + name.size() + 1, end - pos - name.size() - 1);
        pos = end + 1;
    }
    return {};
}

// Each flag comes from a fault rule that matches the requested page; page() fills them all.
struct HttpDevice::Answer {
    int status = 200;
    std::string body;
    std::vector<std::string> set_cookies;
    bool cut_off = false;
    bool cut_off_late = false;
    bool huge = false;
    bool endless = false;
    bool endless_headers = false;
    bool endless_line = false;
    bool stall = false;
};

HttpDevice::HttpDevice(HttpDeviceConfig config)
    : config_(std::move(config)), password_(config_.password) {}

HttpDevice::~HttpDevice() { stop(); }

bool HttpDevice::start() {
    server_ = std::make_unique<httplib::Server>();
    // Idle keep-alive connections are held for one second.
    server_->set_keep_alive_timeout(1);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server_->Get(R"(/.*)", handler);
    server_->Post(R"(/.*)", handler);
    // On a failed bind the server is dropped, so a later stop() has no server to stop.
    if (!server_->bind_to_port(config_.address, config_.port)) {
        server_.reset();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The server's stop() does nothing until its loop has marked itself
    // running, and it offers nothing to wait on: a stop() that came first would
    // leave the thread listening for ever. Return only once it runs.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void HttpDevice::stop() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
    }
    stop_cv_.notify_all();
    // The server's stop ends listen_after_bind, and the join waits for that thread before the
    // server is destroyed.
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

void HttpDevice::add_fault(HttpFault fault, std::string page) {
    std::lock_guard<std::mutex> lock(mu_);
    faults_.push_back({std::move(page), fault});
}

void HttpDevice::clear_faults() {
    std::lock_guard<std::mutex> lock(mu_);
    faults_.clear();
}

std::string HttpDevice::password() const {
    std::lock_guard<std::mutex> lock(mu_);
    return password_;
}

std::vector<HttpLogEntry> HttpDevice::log() const {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
}

std::vector<std::string> HttpDevice::cookies_set() const {
    std::lock_guard<std::mutex> lock(mu_);
    return cookies_set_;
}

std::string HttpDevice::uploaded_md5() const {
    std::lock_guard<std::mutex> lock(mu_);
    return uploaded_md5_;
}

std::size_t HttpDevice::uploaded_size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return uploaded_size_;
}

void HttpDevice::on_request(std::function<void(const HttpLogEntry&)> hook) {
    std::lock_guard<std::mutex> lock(mu_);
    hook_ = std::move(hook);
}

// The 16 raw digest bytes; set.htm uses those of the challenge id as its XOR key.
std::string HttpDevice::md5_raw(const std::string& data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(d), n);
}

// Lowercase hex of the digest, 32 characters: the form compared with fw-md5, passwords and
// cookies.
std::string HttpDevice::md5_hex(const std::string& data) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : md5_raw(data)) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// Called with mu_ held.
bool HttpDevice::fault_on(HttpFault fault, const std::string& page) const {
    return std::any_of(faults_.begin(), faults_.end(), [&](const HttpFaultRule& r) {
        // A rule with an empty page matches every page, and a rule for "/" matches the root, whose
        // page name is empty.
        return r.fault == fault && (r.page.empty() || r.page == page || (r.page == "/" && page.empty()));
    });
}

// Called with mu_ held.
std::string HttpDevice::new_token() {
    // A fixed token is handed out every time, so a test can predict it.
    if (!config_.fixed_token.empty()) return config_.fixed_token;
    static const char kAlnum[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    static thread_local std::mt19937 rng{std::random_device{}()};
    // sizeof counts the terminator, so size minus 2 is the last real character's index.
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlnum - 2);
    std::string t;
    // Twelve characters, each drawn uniformly from the set.
    for (int i = 0; i < 12; ++i) t += kAlnum[pick(rng)];
    return t;
}

std::string HttpDevice::token_field(const std::string& token) const {
    const int style = std::clamp(config_.marker_style, 0, 3);
    return std::string("<input type=\"hidden\" ") + kTokenMarkers[style] + token + "\">";
}

// Called with mu_ held.
std::string HttpDevice::login_page() {
    std::string page =
        "<html><head><title>Login</title></head><body>"
        "<form method=\"post\" action=\"home.htm\"><p>Input Password</p>"
        "<input type=\"password\" name=\"Password\">";
    // Only HomeAnd07 puts a token on the login form, and each login page shown replaces the token
    // the POST must match.
    if (config_.token_mode == HttpTokenMode::HomeAnd07) {
        login_token_ = new_token();
        page += token_field(login_token_);
    }
    page += "<input type=\"submit\" name=\"Submit\" value=\"Submit\"></form></body></html>";
    return page;
}

// Called with mu_ held.
bool HttpDevice::has_session(const std::string& cookie) const {
    // With no password every request counts as logged in.
    if (password_.empty()) return true;
    std::string value;
    // An empty session_ (none opened, or cleared by set_ok7.htm) turns every cookie away.
    return !session_.empty() && cookie_value(cookie, "SessionId", value) && value == session_;
}

// Called with mu_ held.
std::string HttpDevice::open_session(bool qira_pass, const std::string& digest, std::vector<std::string>& set) {
    // A 16-digit hex id from a counter and a random token; it replaces any earlier session, and
    // cookies_set_ keeps only this login's cookies.
    session_ = md5_hex(std::to_string(++counter_) + new_token()).substr(0, 16);
    cookies_set_.clear();
    cookies_set_.push_back("SessionId=" + session_);
    set.push_back("SessionId=" + session_ + "; path=/");
    if (qira_pass) {
        cookies_set_.push_back("QiraPass=" + digest);
        set.push_back("QiraPass=" + digest + "; path=/");
    }
    return session_;
}

void HttpDevice::handle(const httplib::Request& req, httplib::Response& res) {
    HttpLogEntry entry;
    entry.method = req.method;
    entry.target = req.target;
    entry.path = req.path;
    entry.cookie = req.get_header_value("Cookie");
    entry.user_agent = req.get_header_value("User-Agent");
    entry.has_expect = req.has_header("Expect");
    entry.expect = req.get_header_value("Expect");
    entry.content_type = req.get_header_value("Content-Type");
    entry.when = std::chrono::steady_clock::now();
    // Multipart parts are logged by name and size; the "file" part also gets its MD5 and the
    // "update" part its value. Other requests log the raw body.
    if (req.is_multipart_form_data()) {
        for (const auto& kv : req.files) {
            entry.part_names.push_back(kv.first);
            entry.part_sizes.push_back(kv.second.content.size());
            if (kv.first == "file") entry.file_md5 = md5_hex(kv.second.content);
            if (kv.first == "update") entry.file_part_value = kv.second.content;
        }
    } else {
        entry.body = req.body;
    }

    Answer a;
    std::function<void(const HttpLogEntry&)> hook;
    {
        // Deciding, logging and copying the hook happen under one lock; the hook runs outside it,
        // so it may call back into the device.
        std::lock_guard<std::mutex> lock(mu_);
        a = page(req, entry);
        log_.push_back(entry);
        hook = hook_;
    }
    if (hook) hook(entry);
    // The stall comes after logging and the hook, so the request is already visible while the
    // reply waits.
    if (a.stall) wait_stall();
    // These faults write their own bytes to the socket and skip the server's response fields.
    if (a.endless_headers || a.endless_line) {
        endless_header(req, a.endless_line);
        return;
    }

    res.status = a.status;
    for (const auto& c : a.set_cookies) res.set_header("Set-Cookie", c);
    if (a.cut_off || a.cut_off_late) {
        // Announce the whole page (and more, when late), send half of it (or
        // all of it), then drop the connection.
        auto body = std::make_shared<std::string>(std::move(a.body));
        // A 100-byte page: cut-off announces 100 and sends 50; late announces 164 and sends 100.
        // Returning false ends the write, so the client gets a short body.
        const size_t sent = a.cut_off ? body->size() / 2 : body->size();
        const size_t announced = a.cut_off ? body->size() : body->size() + 64;
        res.set_content_provider(announced, "text/html",
                                 [body, sent](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write(body->data(), sent);
                                     return false;
                                 });
        return;
    }
    if (a.huge || a.endless) {
        stream(a, res);
        return;
    }
    res.set_content(a.body, "text/html");
}

// The page, then filler in pieces of one shared block: a HugeBody answer
// of kHugeBodySize bytes, or chunks without end.
void HttpDevice::stream(Answer& a, httplib::Response& res) {
    // One 64 KiB block of filler shared by every stream.
    static const std::string filler(64 * 1024, 'x');
    auto head = std::make_shared<std::string>(std::move(a.body));
    std::function<void(size_t)> hook;
    {
        std::lock_guard<std::mutex> lock(mu_);
        hook = stream_hook_;
    }
    // Writes the rest of the page first, then filler up to limit; stopping_ ends the stream, and
    // the hook sees each offset asked for.
    auto piece = [this, head, hook](size_t offset, size_t limit, httplib::DataSink& sink) {
        if (hook) hook(offset);
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stopping_) return false;
        }
        if (offset < head->size()) return sink.write(head->data() + offset, head->size() - offset);
        // limit - offset trims the last piece of a HugeBody answer to exactly kHugeBodySize bytes;
        // the chunked form passes SIZE_MAX and never ends.
        return sink.write(filler.data(), std::min(filler.size(), limit - offset));
    };
    if (a.huge) {
        res.set_content_provider(kHugeBodySize, "text/html",
                                 [piece](size_t offset, size_t, httplib::DataSink& sink) {
                                     return piece(offset, kHugeBodySize, sink);
                                 });
    } else {
        res.set_chunked_content_provider("text/html", [piece](size_t offset, httplib::DataSink& sink) {
            return piece(offset, SIZE_MAX, sink);
        });
    }
}

// Writes the status line and then header bytes without end on the request's
// socket, until the peer goes or stop(); then shuts the socket down, so that
// the answer the server writes afterwards goes nowhere. Header lines of 64
// bytes each, or a single line that never ends.
void HttpDevice::endless_header(const httplib::Request& req, bool one_line) {
    // Built once: 64-byte lines (10 + 52 + 2 bytes) repeated to at least 64 KiB.
    static const std::string lines = [] {
        std::string line = "X-Filler: " + std::string(52, 'x') + "\r\n";
        std::string all;
        while (all.size() < 64 * 1024) all += line;
        return all;
    }();
    static const std::string run(64 * 1024, 'x');
    const int fd = socket_of(req);
    // When no socket is found, nothing is written here.
    if (fd < 0) return;
    std::function<void(size_t)> hook;
    {
        std::lock_guard<std::mutex> lock(mu_);
        hook = stream_hook_;
    }
    // The one-line form opens an X-Endless header and then never ends its line.
    std::string pending = one_line ? "HTTP/1.1 200 OK\r\nX-Endless: " : "HTTP/1.1 200 OK\r\n";
    size_t sent = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stopping_) break;
        }
        if (pending.empty()) {
            // The hook sees the total bytes sent each time a new block is queued.
            if (hook) hook(sent);
            pending = one_line ? run : lines;
        }
        pollfd p{fd, POLLOUT, 0};
        // Waits at most 100 ms per round, so a stop() is noticed even when the peer reads nothing.
        const int ready = poll(&p, 1, 100);
        // A poll error, or an event without writability such as a hang-up, ends the loop.
        if (ready < 0 || (ready > 0 && !(p.revents & POLLOUT))) break;
        if (ready == 0) continue;
        const ssize_t n = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full buffer or a signal retries; any other failure, or zero bytes, ends the loop.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        pending.erase(0, static_cast<size_t>(n));
        sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_RDWR);
}

void HttpDevice::on_stream(std::function<void(std::size_t)> hook) {
    std::lock_guard<std::mutex> lock(mu_);
    stream_hook_ = std::move(hook);
}

void HttpDevice::wait_stall() {
    std::unique_lock<std::mutex> lock(mu_);
    // Returns after the configured stall or as soon as stop() sets stopping_.
    stop_cv_.wait_for(lock, config_.stall, [this] { return stopping_; });
}

// Decides the answer to one request. Called with mu_ held.
HttpDevice::Answer HttpDevice::page(const httplib::Request& req, HttpLogEntry& entry) {
    Answer a;
    // The page name drops the leading slash, so a request for / gives an empty name.
    const std::string p = req.path.empty() ? "/" : req.path.substr(1);
    a.stall = fault_on(HttpFault::Stall, p);
    a.cut_off = fault_on(HttpFault::CutOff, p);
    a.cut_off_late = fault_on(HttpFault::CutOffLate, p);
    a.huge = fault_on(HttpFault::HugeBody, p);
    a.endless = fault_on(HttpFault::EndlessBody, p);
    a.endless_headers = fault_on(HttpFault::EndlessHeaders, p);
    a.endless_line = fault_on(HttpFault::EndlessHeaderLine, p);
    const bool get = req.method == "GET";
    const bool session = has_session(entry.cookie);
    // The login and password-change requests carry this lowercase hex MD5 of the password, not the
    // password itself.
    const std::string pwd_digest = md5_hex(password_);

    if (get && p.empty()) {
        a.body = session ? kHomePage : login_page();
    } else if (get && p == "home.htm") {
        std::string chall, qira;
        // A GET login needs a password, a mode without login tokens, the digest as the Password
        // parameter, and both ChallID and QiraPass cookies matching; it sets only SessionId.
        const bool ok = !password_.empty() && config_.token_mode != HttpTokenMode::HomeAnd07 &&
                        req.get_param_value("Password") == pwd_digest &&
                        cookie_value(entry.cookie, "ChallID", chall) && chall == ZVIO_CHALLENGE_ID &&
                        cookie_value(entry.cookie, "QiraPass", qira) && qira == pwd_digest;
        if (ok) {
            open_session(false, {}, a.set_cookies);
            a.body = kHomePage;
        } else {
            a.body = password_.empty() ? kHomePage : login_page();
        }
    } else if (!get && p == "home.htm") {
        // In HomeAnd07 mode the posted digest must be the MD5 of the password followed by the last
        // login token; otherwise the plain password digest.
        const std::string want = config_.token_mode == HttpTokenMode::HomeAnd07
                                     ? md5_hex(password_ + login_token_)
                                     : pwd_digest;
        // The form login carries the login cookie too: the challenge id and
        // the digest that the form posts.
        const std::string digest = FormField(req.body, "Password");
        std::string chall, qira;
        const bool cookie_ok = cookie_value(entry.cookie, "ChallID", chall) && chall == ZVIO_CHALLENGE_ID &&
                               cookie_value(entry.cookie, "QiraPass", qira) && qira == digest;
        if (!password_.empty() && digest == want && cookie_ok) {
            // The QiraPass cookie is set with the session unless a NoQiraPass rule matches.
            open_session(!fault_on(HttpFault::NoQiraPass, p), digest, a.set_cookies);
            a.body = kHomePage;
        } else {
            a.body = password_.empty() ? kHomePage : login_page();
        }
    } else if (get && p == "07.htm") {
        if (!session) {
            a.body = login_page();
        } else {
            a.body = "<html><body><form action=\"set.htm\"><p>Change Password</p>"
                     "<input type=\"password\" name=\"OldPassword\">"
                     "<input type=\"password\" name=\"NewPassword\">"
                     "<input type=\"password\" name=\"ReTypePassword\">";
            // Both token modes other than None put a token here, which set.htm then requires.
            if (config_.token_mode != HttpTokenMode::None) {
                page_token_ = new_token();
                a.body += token_field(page_token_);
            }
            a.body += "<input type=\"submit\" name=\"Submit\" value=\"Submit\"></form></body></html>";
        }
    } else if (get && p == "set.htm") {
        const std::string new_pwd = req.get_param_value("NewPwd");
        // NewPwd is 32 hex digits: the new password XORed byte by byte with the MD5 of the
        // challenge id. With no page token issued, the token check is skipped.
        bool ok = session && req.get_param_value("OldPwd") == pwd_digest &&
                  req.get_param_value("ChallID") == md5_hex(ZVIO_CHALLENGE_ID) && new_pwd.size() == 32 &&
                  (page_token_.empty() || req.get_param_value("token") == page_token_);
        std::string staged;
        if (ok) {
            const std::string key = md5_raw(ZVIO_CHALLENGE_ID);
            for (size_t i = 0; i < 16 && ok; ++i) {
                const int hi = hex_digit(new_pwd[2 * i]), lo = hex_digit(new_pwd[2 * i + 1]);
                if (hi < 0 || lo < 0) ok = false;
                const char c = static_cast<char>((hi * 16 + lo) ^ static_cast<unsigned char>(key[i]));
                // An unmasked zero byte ends the password, so passwords under 16 bytes are padded
                // with zeros.
                if (c == '\0') break;
                staged += c;
            }
        }
        // A successful change is only staged; set_ok7.htm applies it.
        if (ok && !fault_on(HttpFault::NoChangeOk, p)) {
            staged_password_ = staged;
            staged_ = true;
            a.body = "<html><body><p>Change Password OK!</p></body></html>";
        } else {
            a.body = "<html><body><p>Change Password Failed</p></body></html>";
        }
    } else if (get && p == "set_ok7.htm") {
        if (session && !fault_on(HttpFault::NoRestartNow, p)) {
            a.body = "<html><body><p>Restart Now</p></body></html>";
            // Applying the staged password also ends the session, so the client must log in again
            // with the new password.
            if (staged_) password_ = staged_password_;
            staged_ = false;
            session_.clear();
        } else {
            a.body = "<html><body><p>Not allowed</p></body></html>";
        }
    } else if (get && p == "06_4.htm") {
        a.body = session ? kUpgradePage : login_page();
    } else if (!get && p == "06_4_1.htm") {
        if (!session || !req.has_file("file")) {
            a.body = session ? "<html><body><p>No file</p></body></html>" : login_page();
        } else {
            const auto& file = req.get_file_value("file");
            uploaded_md5_ = entry.file_md5;
            uploaded_size_ = file.content.size();
            // Without fw-md5 any upload passes the digest check.
            const bool digest_ok = config_.expect_fw_md5.empty() || config_.expect_fw_md5 == uploaded_md5_;
            // UploadEmpty takes precedence over a failure: the answer has an empty body.
            if (fault_on(HttpFault::UploadEmpty, p))
                a.body.clear();
            else if (!digest_ok || fault_on(HttpFault::UploadFailed, p))
                a.body = "<html><body><p>Upload failed</p></body></html>";
            else
                a.body = "<html><body><p>Upload successful</p></body></html>";
        }
    } else {
        // Unknown pages, and known pages asked for with the other method, get 404.
        a.status = 404;
        a.body = "<html><body><p>Not Found</p></body></html>";
    }
    return a;
}

}  // namespace zvsim
