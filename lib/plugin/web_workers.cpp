// Web management workers: password change and firmware upload through the
// device's web pages with the libcurl easy interface.
#include "plugin/web_workers.h"

#include <curl/curl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugin/public.h"
#include "zvio.h"
#include "zvio_plugin.h"
#include "zvio_settings.h"

namespace zv {
namespace {

constexpr size_t kMaxTmpDirLength = 254;
constexpr size_t kTokenMax = 100;
constexpr size_t kTokenBuffer = kTokenMax + 1;
constexpr size_t kMaxNewPassword = 16;
constexpr auto kPause = std::chrono::milliseconds(100);
// The most that one answer may bring: its body, and the header where it is
// kept. Pages are small; a transfer that goes past a cap is stopped.
constexpr size_t kAnswerCap = size_t(1) << 20;
constexpr size_t kHeaderCap = size_t(64) << 10;

// Answer files, one private directory per run.
constexpr const char* kCookieJar = "ZVIO_cookie.txt";
constexpr const char* kHomePage = "ZVIO_HomePage.htm";
constexpr const char* kPwdLoginHeader = "ZVIO_PwdPageHeader0.htm";
constexpr const char* kPwdLoginAnswer = "ZVIO_PwdPageContentName.htm";
constexpr const char* kPwdPage = "ZVIO_PwdChange.htm";
constexpr const char* kPwdSubmit = "ZVIO_PwdSumit.htm";
constexpr const char* kPwdRestart = "ZVIO_PwdRestart.htm";
constexpr const char* kFwHomePage = "ZVIO_password.htm";
constexpr const char* kFwLoginAnswer = "ZVIO_password2.htm";
constexpr const char* kFwPage = "ZVIO_FWRPage.htm";
constexpr const char* kFwUpload = "ZVIO_FWRUpload.htm";

constexpr const char* kAsksPassword = "Input Password";
constexpr const char* kTokenMarkers[] = {
    "name=\"Token\" value=\"",
    "name=\"token\" value=\"",
    "NAME=\"token\" VALUE=\"",
    "NAME=\"Token\" VALUE=\"",
};

// A private 0700 directory under TMPDIR (or /tmp), removed with everything
// in it when the object goes.
class WebTempDir {
public:
    WebTempDir() {
        const char* env = std::getenv("TMPDIR");
        std::string base = (env && *env) ? env : "/tmp";
        if (base.size() > kMaxTmpDirLength) return;
        std::string name = base + "/zvio-web-XXXXXX";
        std::vector<char> buf(name.begin(), name.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) return;
        dir_ = buf.data();
        if (chmod(dir_.c_str(), S_IRWXU) != 0) {
            rmdir(dir_.c_str());
            dir_.clear();
        }
    }
    ~WebTempDir() {
        if (dir_.empty()) return;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
                unlinkat(dirfd(d), e->d_name, 0);
            }
            closedir(d);
        }
        rmdir(dir_.c_str());
    }
    WebTempDir(const WebTempDir&) = delete;
    WebTempDir& operator=(const WebTempDir&) = delete;

    bool ok() const { return !dir_.empty(); }
    std::string path(const char* name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlStrDeleter {
    void operator()(char* s) const { curl_free(s); }
};
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Where the bytes of an answer's body or header go: a file (or nowhere),
// at most cap bytes in all; over tells that the answer went past the cap.
struct Capped {
    FILE* file = nullptr;
    size_t cap = 0;
    size_t taken = 0;
    bool over = false;
};

// libcurl's write and header callback: a piece past the cap, or one that the
// file does not take whole, stops the transfer (CURLE_WRITE_ERROR).
size_t write_capped(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<Capped*>(user);
    const size_t n = size * count;
    if (n > c->cap - c->taken) {
        c->over = true;
        return 0;
    }
    if (c->file && std::fwrite(data, 1, n, c->file) != n) return 0;
    c->taken += n;
    return n;
}

// One request: the page, where its answer goes, and how it carries cookies.
struct Request {
    std::string page;                      // after "http://<address>/"
    const char* answer = nullptr;          // answer file
    const char* header_file = nullptr;     // file for the answer's header
    std::string cookie;                    // Cookie header of a login
    bool cookie_jar = false;               // write received cookies to the jar
    bool drop_cookies = false;             // cookie list "ALL"
    bool cookie_file = false;              // send the jar's cookies
    bool post = false;                     // POST post_body as a form
    std::string post_body;
    bool user_agent = false;               // "Mozilla/5.0"
    curl_mime* form = nullptr;
    curl_slist* headers = nullptr;
};

enum class Failure { None, NoHandle, File };

struct Outcome {
    Failure failure = Failure::None;
    CURLcode code = CURLE_OK;
    bool capped = false;  // the answer was stopped at a cap

    bool no_connection() const {
        return code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT;
    }
    // The result that ends the worker before any page check, or 0. An
    // answer cut at a cap is a failed transfer on every page: what was kept
    // of it says nothing about the device's verdict.
    int early_result() const {
        if (failure == Failure::NoHandle) return DEV_RC_BAD_ANSWER;
        if (failure == Failure::File) return DEV_RC_FILE;
        if (capped) return DEV_RC_BAD_ANSWER;
        if (no_connection()) return DEV_RC_TIMEOUT;
        return DEV_RC_OK;
    }
};

// True when libcurl itself refused a header line longer than it keeps
// (the line reaches the header callback only when it is whole).
bool header_line_refused(CURLcode code) {
#if LIBCURL_VERSION_NUM >= 0x080600
    if (code == CURLE_TOO_LARGE) return true;
#endif
    return code == CURLE_OUT_OF_MEMORY;
}

// Talks to one device's pages; answers go into the run's private directory.
class WebClient {
public:
    WebClient(const WebJob& job, const WebTempDir& dir)
        : dir_(dir), address_(job.address ? job.address : ""),
          seconds_(job.seconds > 0 ? job.seconds : 1), jar_(dir.path(kCookieJar)) {}

    // Runs one request on the shared handle h.
    Outcome run(CURL* h, const Request& r) const {
        Outcome out;
        File answer(std::fopen(dir_.path(r.answer).c_str(), "wb"));
        File header;
        if (r.header_file) header.reset(std::fopen(dir_.path(r.header_file).c_str(), "wb"));
        if (!answer || (r.header_file && !header)) {
            out.failure = Failure::File;
            return out;
        }
        const std::string url = "http://" + address_ + "/" + r.page;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PORT, 80L);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(seconds_));
        Capped body{answer.get(), kAnswerCap};
        Capped head{header.get(), kHeaderCap};
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_capped);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, write_capped);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &head);
        curl_easy_setopt(h, CURLOPT_COOKIE, r.cookie.empty() ? nullptr : r.cookie.c_str());
        if (r.cookie_jar) curl_easy_setopt(h, CURLOPT_COOKIEJAR, jar_.c_str());
        if (r.drop_cookies) curl_easy_setopt(h, CURLOPT_COOKIELIST, "ALL");
        if (r.cookie_file) curl_easy_setopt(h, CURLOPT_COOKIEFILE, jar_.c_str());
        curl_easy_setopt(h, CURLOPT_USERAGENT, r.user_agent ? "Mozilla/5.0" : nullptr);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, r.headers);
        if (r.form) {
            curl_easy_setopt(h, CURLOPT_MIMEPOST, r.form);
        } else if (r.post) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.post_body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.post_body.c_str());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        out.code = curl_easy_perform(h);
        out.capped = body.over || head.over || header_line_refused(out.code);
        return out;
    }

    // Runs one request on a fresh handle, cleans it up (which writes the
    // cookie jar) and pauses.
    Outcome once(const Request& r) const {
        Outcome out;
        {
            Easy h(curl_easy_init());
            if (!h) {
                out.failure = Failure::NoHandle;
                return out;
            }
            out = run(h.get(), r);
        }
        std::this_thread::sleep_for(kPause);
        return out;
    }

    std::string path(const char* name) const { return dir_.path(name); }

private:
    const WebTempDir& dir_;
    std::string address_;
    int seconds_;
    std::string jar_;
};

// Reads an answer file once, at most kAnswerCap bytes of it.
bool read_answer(const std::string& path, std::string& text) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    char buf[4096];
    size_t n;
    while (text.size() < kAnswerCap &&
           (n = std::fread(buf, 1, std::min(sizeof buf, kAnswerCap - text.size()), f.get())) > 0)
        text.append(buf, n);
    return true;
}

bool answer_contains(const std::string& path, const char* text) {
    std::string page;
    return read_answer(path, page) && page.find(text) != std::string::npos;
}

std::string md5_hex(const std::string& text) {
    unsigned char d[16];
    MD5Gen(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()), d);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return std::string(hex, 32);
}

// A page after the login: it sends the cookies that the device set.
Request session_request(std::string page, const char* answer) {
    Request r;
    r.page = std::move(page);
    r.answer = answer;
    r.cookie_file = true;
    return r;
}

// The two logins. Both send the login cookie, drop older cookies and keep
// what the device sets in the cookie jar.
Request login_request(const std::string& digest, const char* answer) {
    Request r;
    r.answer = answer;
    r.cookie = std::string("ChallID=") + ZVIO_CHALLENGE_ID + "; QiraPass=" + digest;
    r.cookie_jar = true;
    r.drop_cookies = true;
    return r;
}

// GET login: the digest of the password alone, in query and cookie.
Request login_by_get(const std::string& password, const char* answer) {
    const std::string digest = md5_hex(password);
    Request r = login_request(digest, answer);
    r.page = "home.htm?Password=" + digest + "&Submit=Submit";
    return r;
}

// Form login: the digest of the password followed by the raw page token.
Request login_by_post(const std::string& password, const char* token, const char* answer) {
    const std::string digest = md5_hex(password + token);
    Request r = login_request(digest, answer);
    r.page = "home.htm";
    r.post = true;
    r.post_body = "Password=" + digest + "&Submit=Submit";
    r.user_agent = true;
    return r;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// One worker run: its private directory, its client and the password.
class WebRun {
public:
    explicit WebRun(const WebJob& job)
        : web_(job, dir_), password_(job.password ? job.password : "") {
        zv_web_global_init();
    }
    bool ok() const { return dir_.ok(); }
    const WebClient& web() const { return web_; }
    const std::string& password() const { return password_; }

    // Fetches the home page on a fresh handle: does the device ask for a
    // password, and with which token? Returns the result that ends the
    // worker, or 0; a device without login given a password gives -2.
    int home(const char* answer, bool drop_cookies, char* token, bool& login) const {
        Request r;
        r.answer = answer;
        r.cookie_jar = true;
        r.drop_cookies = drop_cookies;
        if (int res = web_.once(r).early_result()) return res;
        login = VerifyPasswordUI(web_.path(answer).c_str(), token);
        if (!login && !password_.empty()) return DEV_RC_WRONG_PASSWORD;
        return DEV_RC_OK;
    }

private:
    WebTempDir dir_;
    WebClient web_;
    std::string password_;
};

}  // namespace

void zv_web_global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int WebChangePassword(const WebJob& job) {
    WebRun run(job);
    if (!run.ok()) return DEV_RC_FILE;
    const WebClient& web = run.web();

    char home_token[kTokenBuffer];
    bool login = false;
    if (int r = run.home(kHomePage, true, home_token, login)) return r;
    if (login) {
        // Without a page token the device takes the GET login; with one, the
        // form login, whose answer header must set QiraPass.
        if (!home_token[0]) {
            if (int r = web.once(login_by_get(run.password(), kPwdLoginAnswer)).early_result()) return r;
            char token[kTokenBuffer];
            if (VerifyPasswordUI(web.path(kPwdLoginAnswer).c_str(), token)) return DEV_RC_WRONG_PASSWORD;
        } else {
            Request r = login_by_post(run.password(), home_token, kPwdLoginAnswer);
            r.header_file = kPwdLoginHeader;
            if (int res = web.once(r).early_result()) return res;
            if (!answer_contains(web.path(kPwdLoginHeader), "QiraPass=")) return DEV_RC_WRONG_PASSWORD;
        }
    }

    // The password page, the change request and the confirmation share one
    // handle and send the cookies that the device set.
    Easy h(curl_easy_init());
    if (!h) return DEV_RC_BAD_ANSWER;
    Outcome o = web.run(h.get(), session_request("07.htm", kPwdPage));
    if (int r = o.early_result()) return r;
    char pwd_token[kTokenBuffer];
    if (VerifyPasswordUI(web.path(kPwdPage).c_str(), pwd_token)) return DEV_RC_WRONG_PASSWORD;
    if (o.code != CURLE_OK) return DEV_RC_BAD_ANSWER;

    const std::string old_digest = md5_hex(run.password());
    const std::string chall_digest = md5_hex(ZVIO_CHALLENGE_ID);
    const char* new_password = job.new_password ? job.new_password : "";
    char scrambled[33];
    WebXor(chall_digest.c_str(), new_password, static_cast<int>(strnlen(new_password, kMaxNewPassword)),
           scrambled);

    Request change = session_request("set.htm?OldPassword=&NewPassword=&ReTypePassword=&OldPwd=" + old_digest,
                                     kPwdSubmit);
    if (home_token[0] || pwd_token[0]) {
        // The token comes from the device: it must not change the query.
        std::unique_ptr<char, CurlStrDeleter> escaped(curl_easy_escape(h.get(), pwd_token, 0));
        if (!escaped) return DEV_RC_BAD_ANSWER;
        change.page += std::string("&token=") + escaped.get();
    }
    change.page += std::string("&NewPwd=") + scrambled + "&ChallID=" + chall_digest + "&code=7&Submit=Submit";
    o = web.run(h.get(), change);
    if (int r = o.early_result()) return r;
    if (!answer_contains(web.path(kPwdSubmit), "Change Password OK!")) return DEV_RC_WEB_STEP_1;
    if (o.code != CURLE_OK) return DEV_RC_BAD_ANSWER;

    if (int r = web.run(h.get(), session_request("set_ok7.htm", kPwdRestart)).early_result()) return r;
    if (!answer_contains(web.path(kPwdRestart), "Restart Now")) return DEV_RC_WEB_STEP_2;
    return DEV_RC_OK;
}

int WebUpgradeFirmware(const WebJob& job) {
    if (!job.fw_path) return DEV_RC_FILE;
    if (File fw{std::fopen(job.fw_path, "rb")}; !fw) return DEV_RC_FILE;
    WebRun run(job);
    if (!run.ok()) return DEV_RC_FILE;
    const WebClient& web = run.web();

    char token[kTokenBuffer];
    bool login = false;
    if (int r = run.home(kFwHomePage, false, token, login)) return r;
    if (login) {
        // First the GET login, whose answer may carry a token; then the form
        // login with the digest of password and that token.
        if (int r = web.once(login_by_get(run.password(), kFwLoginAnswer)).early_result()) return r;
        VerifyPasswordUI(web.path(kFwLoginAnswer).c_str(), token);
        std::remove(web.path(kFwLoginAnswer).c_str());
        if (int r = web.once(login_by_post(run.password(), token, kFwLoginAnswer)).early_result()) return r;
        if (VerifyPasswordUI(web.path(kFwLoginAnswer).c_str(), token)) return DEV_RC_WRONG_PASSWORD;
    }

    Easy h(curl_easy_init());
    if (!h) return DEV_RC_BAD_ANSWER;
    Outcome o = web.run(h.get(), session_request("06_4.htm", kFwPage));
    if (int r = o.early_result()) return r;
    if (o.code != CURLE_OK) return DEV_RC_BAD_ANSWER;

    // The image is streamed from its file; no 100-continue is awaited.
    std::unique_ptr<curl_mime, MimeDeleter> form(curl_mime_init(h.get()));
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Expect:"));
    if (!form || !headers) return DEV_RC_BAD_ANSWER;
    curl_mimepart* file = curl_mime_addpart(form.get());
    if (!file || curl_mime_name(file, "file") != CURLE_OK) return DEV_RC_BAD_ANSWER;
    if (curl_mime_filedata(file, job.fw_path) != CURLE_OK) return DEV_RC_FILE;
    curl_mimepart* update = curl_mime_addpart(form.get());
    if (!update || curl_mime_name(update, "update") != CURLE_OK ||
        curl_mime_data(update, "Update", CURL_ZERO_TERMINATED) != CURLE_OK)
        return DEV_RC_BAD_ANSWER;
    Request upload = session_request("06_4_1.htm", kFwUpload);
    upload.form = form.get();
    upload.headers = headers.get();
    o = web.run(h.get(), upload);
    if (int r = o.early_result()) return r;
    if (o.code != CURLE_OK) return DEV_RC_BAD_ANSWER;
    if (!answer_contains(web.path(kFwUpload), "successful")) return DEV_RC_BAD_ANSWER;
    return DEV_RC_OK;
}

}  // namespace zv

void* ThreadChgPasswordCFG(void* record) {
    auto* rec = static_cast<zv::WebWorkerRecord*>(record);
    rec->result = zv::WebChangePassword(rec->job);
    return nullptr;
}

void* ThreadFwrUpgradeCFG(void* record) {
    auto* rec = static_cast<zv::WebWorkerRecord*>(record);
    rec->result = zv::WebUpgradeFirmware(rec->job);
    return nullptr;
}

bool VerifyPasswordUI(const char* path, char* token) {
    std::memset(token, 0, 4);
    std::string page;
    if (!zv::read_answer(path, page)) return false;
    if (page.empty()) return true;
    bool asks = false;
    const size_t ask_len = std::strlen(zv::kAsksPassword);
    for (size_t i = 0; i < page.size(); ++i) {
        if (page.compare(i, ask_len, zv::kAsksPassword) == 0) asks = true;
        for (const char* marker : zv::kTokenMarkers) {
            const size_t len = std::strlen(marker);
            if (page.compare(i, len, marker) != 0) continue;
            size_t start = i + len, n = 0;
            while (start + n < page.size() && n < zv::kTokenMax && page[start + n] != '"') ++n;
            std::memcpy(token, page.data() + start, n);
            token[n] = '\0';
            break;
        }
    }
    return asks;
}

void hexa(int value, char* digits) {
    static const char kHex[] = "0123456789abcdef";
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    for (int i = 0; i < 8; ++i) {
        digits[i] = kHex[magnitude & 0xf];
        magnitude >>= 4;
    }
}

void WebXor(const char* key_hex, const char* password, int length, char* out) {
    unsigned char key[16];
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<unsigned char>(zv::hex_value(key_hex[2 * i]) * 16 + zv::hex_value(key_hex[2 * i + 1]));
    const int n = length < 0 ? 0 : (length > 16 ? 16 : length);
    for (int i = 0; i < 16; ++i) {
        unsigned char b = key[i];
        if (i < n) {
            const unsigned char c = static_cast<unsigned char>(password[i]);
            b ^= zv::IsPasswordChar(c) ? c : 0;
        }
        char digits[8];
        hexa(b, digits);
        std::snprintf(out + 2 * i, 3, "%c%c", digits[1], digits[0]);
    }
    out[32] = '\0';
}

int MD5Gen(const unsigned char* data, unsigned length, unsigned char* digest) {
    ZVIO_MD5_CTX ctx;
    ZVIO_MD5_Init(&ctx);
    ZVIO_MD5_Update(&ctx, const_cast<unsigned char*>(data), length);
    ZVIO_MD5_Final(digest, &ctx);
    return 0;
}
