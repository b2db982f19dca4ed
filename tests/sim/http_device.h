// Simulated device web pages: one HTTP server per device, bound to the
// device's own address (port 80 by default), serving the login, password
// and firmware pages. Written apart from the library: its digests come from
// OpenSSL, it shares only the generated settings header.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace zvsim {

// Where the device's login pages carry a page token.
enum class HttpTokenMode {
    None,        // no token anywhere
    HomeAnd07,   // login pages and the password page
    Only07,      // the password page only
};

enum class HttpFault {
    NoChangeOk,      // set.htm answers without "Change Password OK!"
    NoRestartNow,    // set_ok7.htm answers without "Restart Now"
    UploadFailed,    // the upload answer lacks "successful"
    UploadEmpty,     // the upload answer is empty
    NoQiraPass,      // a successful POST login sets no QiraPass cookie
    Stall,           // the page answers only after the stall time
    CutOff,          // the page sends some bytes, then the connection closes
    CutOffLate,      // the page sends all its bytes, more are announced, then it closes
    HugeBody,        // the page, then filler up to kHugeBodySize bytes, announced by
                     // Content-Length; made piece by piece, never held whole
    EndlessBody,     // the page, then chunked filler until the peer goes or stop()
    EndlessHeaders,  // the status line, then header lines of filler without end
                     // until the peer goes or stop()
    EndlessHeaderLine,  // the status line, then one header line that never ends
};

constexpr std::size_t kHugeBodySize = std::size_t(400) << 20;

// One fault rule: the page it applies to ("" for every page, "/" for the
// root page).
struct HttpFaultRule {
    std::string page;
    HttpFault fault;
};

struct HttpDeviceConfig {
    std::string address = "127.0.0.1";
    int port = 80;
    std::string password;               // empty: no login page
    HttpTokenMode token_mode = HttpTokenMode::None;
    int marker_style = 0;               // 0..3: which spelling of the token field
    std::string fixed_token;            // non-empty: every token issued is this text
    std::string expect_fw_md5;          // non-empty: the upload must have this digest
    std::chrono::milliseconds stall{3000};
};

struct HttpLogEntry {
    std::string method;
    std::string target;                 // path and query as sent
    std::string path;
    std::string cookie;
    std::string user_agent;
    std::string expect;
    bool has_expect = false;
    std::string content_type;
    std::string body;                   // for form posts
    std::vector<std::string> part_names;
    std::vector<std::size_t> part_sizes;
    std::string file_md5;               // digest of the "file" part
    std::string file_part_value;        // value of the "update" part
    std::chrono::steady_clock::time_point when;
};

// The raw value of one field of a form text "a=1&b=2" (no decoding), or "".
std::string FormField(const std::string& text, const std::string& name);

class HttpDevice {
public:
    explicit HttpDevice(HttpDeviceConfig config);
    ~HttpDevice();
    HttpDevice(const HttpDevice&) = delete;
    HttpDevice& operator=(const HttpDevice&) = delete;

    // Binds address:port and serves in a thread. False when the bind fails.
    bool start();
    void stop();

    void add_fault(HttpFault fault, std::string page = {});
    void clear_faults();

    std::string password() const;
    std::vector<HttpLogEntry> log() const;
    // The cookies (name=value) that the device set in its answers.
    std::vector<std::string> cookies_set() const;
    std::string uploaded_md5() const;
    std::size_t uploaded_size() const;

    // Called from the page handler thread before each page is answered.
    void on_request(std::function<void(const HttpLogEntry&)> hook);
    // Called before each piece of a HugeBody, EndlessBody, EndlessHeaders or
    // EndlessHeaderLine answer is sent, with the number of body (or header)
    // bytes sent so far.
    void on_stream(std::function<void(std::size_t)> hook);

    // md5 of a text as 32 lowercase hex characters, computed with OpenSSL.
    static std::string md5_hex(const std::string& data);
    static std::string md5_raw(const std::string& data);

private:
    struct Answer;
    void handle(const httplib::Request& req, httplib::Response& res);
    Answer page(const httplib::Request& req, HttpLogEntry& entry);
    std::string login_page();
    std::string token_field(const std::string& token) const;
    std::string new_token();
    bool has_session(const std::string& cookie) const;
    std::string open_session(bool qira_pass, const std::string& digest, std::vector<std::string>& set);
    bool fault_on(HttpFault fault, const std::string& page) const;
    void wait_stall();
    void stream(Answer& a, httplib::Response& res);
    void endless_header(const httplib::Request& req, bool one_line);

    HttpDeviceConfig config_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;

    mutable std::mutex mu_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    std::string password_;
    std::string staged_password_;
    bool staged_ = false;
    std::string session_;
    std::string login_token_;           // last token a login page issued
    std::string page_token_;            // last token the password page issued
    std::vector<HttpFaultRule> faults_;
    std::vector<HttpLogEntry> log_;
    std::vector<std::string> cookies_set_;
    std::string uploaded_md5_;
    std::size_t uploaded_size_ = 0;
    std::function<void(const HttpLogEntry&)> hook_;
    std::function<void(std::size_t)> stream_hook_;
    unsigned counter_ = 0;
};

}  // namespace zvsim
