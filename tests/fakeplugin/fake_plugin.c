/*
 * A scripted plug-in for the tool's tests. It exports the plug-in entry
 * points (some variants leave one out), answers as the script named by
 * HQC_FAKE_SCRIPT says, and logs every call and return to HQC_FAKE_LOG.
 *
 * Variants leave out dev_search, dev_restart, dev_lib_init or get_lib_version.
 *
 * Script lines:  <plugin file|*> <entry> <address|*|-> key=value ...
 * keys: rc, delay_ms, and for dev_search model, server, mac, fw, fwtext;
 * text for get_lib_version. Values take the escapes \r \n \t \s (blank)
 * \\ and \xHH. The first matching line wins; '#' starts a comment line.
 *
 * Log lines, one write each (O_APPEND):
 *   <ms> <file> <entry> call addr=<a> s=<seconds> [name="text"]... [op=<hex>]
 *   <ms> <file> <entry> ret addr=<a> rc=<rc>
 * <ms> is the monotonic clock in milliseconds.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "zvio_plugin.h"

/* Stands in for a device plug-in: each exported entry point logs its arguments, looks up the first
   script rule matching this library's file name, entry and device address, waits the rule's delay,
   and returns the rule's rc or its own default. The script is parsed once, on the first lookup,
   into a fixed table of rules that all threads then only read. Log lines are built in a struct
   line by begin, add and the add_* helpers, then appended by emit. Address-taking entries turn the
   network-order IPv4 address into dotted text, and rules match it as text. */
#define MAX_RULES 256

/* One parsed script line; each has_ flag separates a key that was given from one left at its
   zeroed default, so rc=0 still overrides the entry's default. */
struct rule {
    char file[128];
    char entry[32];
    char addr[64];
    int has_rc, rc;
    int delay_ms;
    char model[65], server[65], fwtext[41], text[256];  /* full fields, unterminated */
    int has_model, has_server, has_fwtext, has_text;
    int has_mac;
    uint8_t mac[6];
    int has_fw;
    uint32_t fw;
};

/* Filled only inside load_script, which script_once runs once; rule_count stops at MAX_RULES. */
static struct rule rules[MAX_RULES];
static int rule_count;
static pthread_once_t script_once = PTHREAD_ONCE_INIT;
/* Base name of the loaded library, empty until load_script has run; used both to match a rule's
   file and as the log's file column. */
static char self_name[256];

/* Truncates to size - 1 bytes and always terminates, so size must be at least 1. */
static void copy(char* dst, size_t size, const char* src) {
    size_t n = strlen(src);
    if (n > size - 1) n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

/* Decodes the escapes, keeping an unknown escape's character and a trailing lone backslash.
   Example: "a\x41\sb" gives "aA b". A \x with fewer than two characters after it yields byte 0, as
   does \x00, which ends the text for every later reader. */
static void unescape(char* dst, size_t size, const char* src) {
    size_t n = 0;
    while (*src && n + 1 < size) {
        char c = *src++;
        if (c == '\\' && *src) {
            char e = *src++;
            switch (e) {
            case 'r': c = '\r'; break;
            case 'n': c = '\n'; break;
            case 't': c = '\t'; break;
            case 's': c = ' '; break;
            case 'x': {
                char hex[3] = {0, 0, 0};
                if (src[0] && src[1]) {
                    hex[0] = src[0];
                    hex[1] = src[1];
                    src += 2;
                }
                c = (char)strtol(hex, NULL, 16);
                break;
            }
            default: c = e; break;
            }
        }
        dst[n++] = c;
    }
    dst[n] = '\0';
}

static void parse_line(char* line) {
    char* save = NULL;
    char* file = strtok_r(line, " \t\r\n", &save);
    char* entry = strtok_r(NULL, " \t\r\n", &save);
    char* addr = strtok_r(NULL, " \t\r\n", &save);
    if (!file || !entry || !addr || file[0] == '#' || rule_count >= MAX_RULES) return;
    struct rule* r = &rules[rule_count++];
    memset(r, 0, sizeof *r);
    copy(r->file, sizeof r->file, file);
    copy(r->entry, sizeof r->entry, entry);
    copy(r->addr, sizeof r->addr, addr);
    char* kv;
    while ((kv = strtok_r(NULL, " \t\r\n", &save)) != NULL) {
        /* Tokens without '=' and unknown keys are ignored; a repeated key overwrites the earlier
           value in the same rule. */
        char* eq = strchr(kv, '=');
        if (!eq) continue;
        *eq = '\0';
        const char* v = eq + 1;
        char text[512];
        /* Only the text keys use the unescaped copy; rc, delay_ms, fw and mac read the raw value. */
        unescape(text, sizeof text, v);
        if (!strcmp(kv, "rc")) {
            r->has_rc = 1;
            r->rc = atoi(v);
        } else if (!strcmp(kv, "delay_ms")) {
            r->delay_ms = atoi(v);
        } else if (!strcmp(kv, "model")) {
            r->has_model = 1;
            copy(r->model, sizeof r->model, text);
        } else if (!strcmp(kv, "server")) {
            r->has_server = 1;
            copy(r->server, sizeof r->server, text);
        } else if (!strcmp(kv, "fwtext")) {
            r->has_fwtext = 1;
            copy(r->fwtext, sizeof r->fwtext, text);
        } else if (!strcmp(kv, "text")) {
            r->has_text = 1;
            copy(r->text, sizeof r->text, text);
        } else if (!strcmp(kv, "fw")) {
            r->has_fw = 1;
            /* Base 0 accepts 0x-prefixed hex, leading-0 octal or decimal. */
            r->fw = (uint32_t)strtoul(v, NULL, 0);
        } else if (!strcmp(kv, "mac")) {
            unsigned m[6];
            /* Six colon-separated hex groups are required; otherwise has_mac stays 0 and the
               default MAC is used. */
            if (sscanf(v, "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) == 6) {
                r->has_mac = 1;
                for (int i = 0; i < 6; ++i) r->mac[i] = (uint8_t)m[i];
            }
        }
    }
}

static void load_script(void) {
    Dl_info info;
    /* dladdr on one of this library's own functions gives the file it was loaded from, so copies
       of the library under different names match different rules. */
    if (dladdr((void*)&load_script, &info) && info.dli_fname) {
        const char* base = strrchr(info.dli_fname, '/');
        snprintf(self_name, sizeof self_name, "%s", base ? base + 1 : info.dli_fname);
    }
    const char* path = getenv("HQC_FAKE_SCRIPT");
    /* With no script or an unreadable one, the table stays empty and every entry returns its
       default. */
    if (!path) return;
    FILE* f = fopen(path, "r");
    if (!f) return;
    char line[1024];
    while (fgets(line, sizeof line, f)) parse_line(line);
    fclose(f);
}

static const struct rule* find_rule(const char* entry, const char* addr) {
    /* pthread_once makes concurrent first calls wait until the table is complete before any of
       them reads it. */
    pthread_once(&script_once, load_script);
    for (int i = 0; i < rule_count; ++i) {
        const struct rule* r = &rules[i];
        if (strcmp(r->file, "*") && strcmp(r->file, self_name)) continue;
        if (strcmp(r->entry, entry)) continue;
        /* An address of "*" or "-" in a rule matches any address; otherwise it must equal the
           dotted text exactly. */
        if (strcmp(r->addr, "*") && strcmp(r->addr, "-") && strcmp(r->addr, addr)) continue;
        return r;
    }
    return NULL;
}

static long long now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    /* Example: 2 s and 345678901 ns give 2345. */
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void sleep_ms(int ms) {
    if (ms <= 0) return;
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    /* nanosleep writes the remaining time back into ts, so a signal only resumes the wait for what
       is left; any other error ends it. */
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

/* A growing log line. */
struct line {
    char buf[8192];
    size_t n;
};

static void add(struct line* l, const char* fmt, ...) {
    /* n never passes sizeof buf - 1, since vsnprintf returns the untruncated length and the next
       line clamps it; a full line silently drops further text. */
    if (l->n >= sizeof l->buf) return;
    va_list ap;
    va_start(ap, fmt);
    int w = vsnprintf(l->buf + l->n, sizeof l->buf - l->n, fmt, ap);
    va_end(ap);
    if (w > 0) l->n += (size_t)w;
    if (l->n > sizeof l->buf - 1) l->n = sizeof l->buf - 1;
}

/* name="text" with at most max bytes of text, escaped. */
static void add_text(struct line* l, const char* name, const char* text, size_t max) {
    add(l, " %s=\"", name);
    if (text) {
        /* Control bytes, non-ASCII bytes, '"' and '\' become \xHH, so every value stays inside its
           quotes on one log line. max bounds reading of fields that may lack a terminator. */
        for (size_t i = 0; i < max && text[i]; ++i) {
            unsigned char c = (unsigned char)text[i];
            if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
                add(l, "\\x%02x", c);
            else
                add(l, "%c", c);
        }
    }
    add(l, "\"");
}

static void add_hex(struct line* l, const char* name, const void* p, size_t size) {
    const unsigned char* b = (const unsigned char*)p;
    add(l, " %s=", name);
    /* Dumps every byte of the struct, padding included, as unseparated hex pairs. */
    for (size_t i = 0; i < size; ++i) add(l, "%02x", b[i]);
}

static void begin(struct line* l, const char* entry, const char* what, const char* addr) {
    /* Resetting n lets one struct line be reused for the call and ret lines. */
    l->n = 0;
    add(l, "%lld %s %s %s addr=%s", now_ms(), self_name, entry, what, addr);
}

static void emit(struct line* l) {
    add(l, "\n");
    const char* path = getenv("HQC_FAKE_LOG");
    if (!path) return;
    /* The log is opened and closed for each line, so nothing is held between calls; an unset
       HQC_FAKE_LOG or a failed open drops the line. */
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t w = write(fd, l->buf, l->n);
    (void)w;
    close(fd);
}

static void addr_text(uint32_t address, char* out) {
    struct in_addr a;
    a.s_addr = address;
    /* s_addr is taken as already in network order; out must hold INET_ADDRSTRLEN bytes. */
    inet_ntop(AF_INET, &a, out, INET_ADDRSTRLEN);
}

static int finish(const char* entry, const char* addr, const struct rule* r, int dflt) {
    /* The delay comes before the ret line, so the gap between call and ret timestamps shows it; it
       applies even when the rule sets no rc. */
    if (r) sleep_ms(r->delay_ms);
    int rc = r && r->has_rc ? r->rc : dflt;
    struct line l;
    begin(&l, entry, "ret", addr);
    add(&l, " rc=%d", rc);
    emit(&l);
    return rc;
}

static void log_op_call(const char* entry, const char* addr, const dev_op_stru* op, int seconds,
                        const char* n1, const char* s1, const char* n2, const char* s2, const char* n3,
                        const char* s3) {
    struct line l;
    begin(&l, entry, "call", addr);
    add(&l, " s=%d", seconds);
    /* A NULL name leaves out its pair; a NULL text logs name="". */
    if (n1) add_text(&l, n1, s1, 4096);
    if (n2) add_text(&l, n2, s2, 4096);
    if (n3) add_text(&l, n3, s3, 4096);
    add_hex(&l, "op", op, sizeof *op);
    emit(&l);
}

static int simple_entry(const char* entry, int dflt) {
    /* "-" stands for no device; rule addresses still match it only through "*", "-" or the literal
       "-". */
    const struct rule* r = find_rule(entry, "-");
    struct line l;
    begin(&l, entry, "call", "-");
    emit(&l);
    return finish(entry, "-", r, dflt);
}

#ifndef FAKE_NO_INIT
ZVIO_PLUGIN_API int dev_lib_init(void) { return simple_entry(DEV_EP_LIB_INIT, 0); }
#endif

ZVIO_PLUGIN_API int dev_lib_exit(void) { return simple_entry(DEV_EP_LIB_EXIT, 0); }

ZVIO_PLUGIN_API int dev_get_model(void) { return simple_entry(DEV_EP_GET_MODEL, 0); }

#ifndef FAKE_NO_VERSION
ZVIO_PLUGIN_API int get_lib_version(char* text, int size) {
    (void)size;
    const struct rule* r = find_rule(DEV_EP_GET_LIB_VERSION, "-");
    struct line l;
    begin(&l, DEV_EP_GET_LIB_VERSION, "call", "-");
    add(&l, " size=%d", size);
    emit(&l);
    /* Without a text= rule, the fixed default is copied. */
    strcpy(text, r && r->has_text ? r->text : "fake model list\r\nver1.1_build_fake");
    return finish(DEV_EP_GET_LIB_VERSION, "-", r, 0);
}
#endif

#ifndef FAKE_NO_SEARCH
ZVIO_PLUGIN_API int dev_search(uint32_t address, dev_info_stru* info, int timeout_s) {
    char addr[INET_ADDRSTRLEN];
    addr_text(address, addr);
    const struct rule* r = find_rule(DEV_EP_SEARCH, addr);
    struct line l;
    begin(&l, DEV_EP_SEARCH, "call", addr);
    add(&l, " s=%d", timeout_s);
    add_text(&l, "user", info->user, sizeof info->user);
    add_text(&l, "pwd", info->password, sizeof info->password);
    emit(&l);
    /* A search finds nothing unless a rule gives rc. */
    int rc = r && r->has_rc ? r->rc : DEV_RC_NOT_FOUND;
    if (r) sleep_ms(r->delay_ms);
    /* The info block is cleared whatever the rc, so a failed search returns zeros; the cleared
       bytes also end texts shorter than their fields. */
    memset(info, 0, DEV_INFO_PLUGIN_BYTES);
    if (rc == DEV_RC_OK || rc == DEV_RC_FW_UNSUPPORTED) {
        /* A text as long as its field fills it without a terminator. */
        const char* model = r && r->has_model ? r->model : "FAKE1";
        const char* server = r && r->has_server ? r->server : "fake";
        memcpy(info->model, model, strnlen(model, sizeof info->model));
        memcpy(info->server_name, server, strnlen(server, sizeof info->server_name));
        info->ip = address;
        static const uint8_t mac[6] = {0x00, 0x90, 0xe8, 0x00, 0x00, 0x01};
        memcpy(info->mac, r && r->has_mac ? r->mac : mac, 6);
        /* Without fwtext, fw_text stays all zero while fw_ver takes the rule's or default value. */
        info->fw_ver = r && r->has_fw ? r->fw : 0x01020000u;
        if (r && r->has_fwtext) memcpy(info->fw_text, r->fwtext, strnlen(r->fwtext, sizeof info->fw_text));
    }
    /* Built here instead of by finish, because the delay has already run and the default rc
       differs. */
    begin(&l, DEV_EP_SEARCH, "ret", addr);
    add(&l, " rc=%d", rc);
    emit(&l);
    return rc;
}
#endif

ZVIO_PLUGIN_API int dev_fw_upgrade(dev_op_stru* op, const char* firmware_path, int timeout_s) {
    char addr[INET_ADDRSTRLEN];
    addr_text(op->ip, addr);
    log_op_call(DEV_EP_FW_UPGRADE, addr, op, timeout_s, "path", firmware_path, NULL, NULL, NULL, NULL);
    return finish(DEV_EP_FW_UPGRADE, addr, find_rule(DEV_EP_FW_UPGRADE, addr), 0);
}

ZVIO_PLUGIN_API int dev_export(dev_op_stru* op, const char* output_path, int timeout_s) {
    char addr[INET_ADDRSTRLEN];
    addr_text(op->ip, addr);
    log_op_call(DEV_EP_EXPORT, addr, op, timeout_s, "path", output_path, NULL, NULL, NULL, NULL);
    const struct rule* r = find_rule(DEV_EP_EXPORT, addr);
    /* The file is written unless a rule sets a nonzero rc; rc=0 or no rule both write it. */
    if (!(r && r->has_rc && r->rc != 0)) {
        FILE* f = fopen(output_path, "w");
        /* Passing NULL for the rule makes finish skip the delay and return DEV_RC_FILE. */
        if (!f) return finish(DEV_EP_EXPORT, addr, NULL, DEV_RC_FILE);
        fputs("fake configuration\n", f);
        fclose(f);
    }
    return finish(DEV_EP_EXPORT, addr, r, 0);
}

ZVIO_PLUGIN_API int dev_import(dev_op_stru* op, const char* config_path, int timeout_s) {
    char addr[INET_ADDRSTRLEN];
    addr_text(op->ip, addr);
    log_op_call(DEV_EP_IMPORT, addr, op, timeout_s, "path", config_path, NULL, NULL, NULL, NULL);
    return finish(DEV_EP_IMPORT, addr, find_rule(DEV_EP_IMPORT, addr), 0);
}

ZVIO_PLUGIN_API int dev_set_passwd(dev_op_stru* op, const char* user, const char* new_password,
                                   const char* old_password, int timeout_s) {
    char addr[INET_ADDRSTRLEN];
    addr_text(op->ip, addr);
    /* All three texts go into the call line unmasked. */
    log_op_call(DEV_EP_SET_PASSWD, addr, op, timeout_s, "user", user, "new", new_password, "old",
                old_password);
    return finish(DEV_EP_SET_PASSWD, addr, find_rule(DEV_EP_SET_PASSWD, addr), 0);
}

ZVIO_PLUGIN_API int dev_port_restart(dev_op_stru* op, const char* ports, int timeout_s) {
    char addr[INET_ADDRSTRLEN];
    addr_text(op->ip, addr);
    log_op_call(DEV_EP_PORT_RESTART, addr, op, timeout_s, "ports", ports, NULL, NULL, NULL, NULL);
    return finish(DEV_EP_PORT_RESTART, addr, find_rule(DEV_EP_PORT_RESTART, addr), 0);
}

#ifndef FAKE_NO_RESTART
ZVIO_PLUGIN_API int dev_restart(dev_op_stru* op, int timeout_s) {
    char addr[INET_ADDRSTRLEN];
    addr_text(op->ip, addr);
    /* Only the timeout and the op bytes are logged. */
    log_op_call(DEV_EP_RESTART, addr, op, timeout_s, NULL, NULL, NULL, NULL, NULL, NULL);
    return finish(DEV_EP_RESTART, addr, find_rule(DEV_EP_RESTART, addr), 0);
}
#endif
