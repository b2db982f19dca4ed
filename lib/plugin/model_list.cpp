/*
 * Loads the model list: it deciphers the list file beside the program, then walks its text once. A
 * build line fills zarv_list_ver. Rule lines after the "Customized Version" and "Standard Version"
 * markers go into two linked lists of model entries. Id lines after "[DAC_PRIVATE_DATA]" go into a
 * fixed table and its count. Each entry's items stay in ascending version order by CompareVersion,
 * and ModelListCheckRule depends on that order. Loading appends to whatever lists and table it
 * finds, so a reload starts with ModelListUnload, as dev_lib_init does.
 */
#include "plugin/model_list.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "plugin/cipher.h"
#include "core/system.h"
#include "zvio_settings.h"

_ML_ID_STRUCT g_mlData[kMLTableSize];
int g_iQuantity = 0;
ModelEntry* std_zarv_list = nullptr;
ModelEntry* cv_zarv_list = nullptr;
// Holds the last build line read, cut to 63 characters; ModelListUnload zeroes it.
char zarv_list_ver[64];

namespace {

constexpr int kIdLineMax = 199;   // id lines are cut here
constexpr int kFieldMax = 63;     // rule-line fields and model names
constexpr int kIdNameMax = 23;    // model names of the id table
constexpr int kLoadNoMemory = -201;

// An empty prefix matches any string.
bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Copies the characters of [begin, end) without spaces and tabs into out,
// at most kFieldMax of them.
void copy_field(char* out, const char* begin, const char* end) {
    // Blanks are dropped anywhere in the field, not only at its ends: " 1 . 2 " becomes "1.2"; out
    // needs kFieldMax + 1 bytes, which the 64-byte item fields give.
    int n = 0;
    for (const char* p = begin; p < end && n < kFieldMax; ++p)
        if (*p != ' ' && *p != '\t') out[n++] = *p;
    out[n] = 0;
}

// Reads the leading decimal number of a version part; no digit reads as 0.
unsigned long long part_value(const char* s) {
    unsigned long long v = 0;
    // Reading stops at the first non-digit, so "12a" reads 12 and "" or "a" reads 0.
    for (; *s >= '0' && *s <= '9'; ++s) {
        unsigned d = unsigned(*s - '0');
        // Saturates at the largest value instead of wrapping: the test asks whether v * 10 + d
        // would pass ~0ull before computing it.
        v = v > (~0ull - d) / 10 ? ~0ull : v * 10 + d;
    }
    return v;
}

// Version text of an item without its "ver" prefix.
char* item_version(ModelItem* item) { return item->version + 3; }

// Every bit of option must be set; option 0 always passes.
bool has_option(const ModelItem* item, unsigned option) { return (u32(item->options) & option) == option; }

// One rule line: model | version | options. Returns 0, or the load's end.
int parse_rule_line(const char* line, ModelEntry** list) {
    const char* bar1 = std::strchr(line, '|');
    const char* bar2 = bar1 ? std::strchr(bar1 + 1, '|') : nullptr;
    // A line such as "A|ver1.0" has one bar and is ignored without ending the load.
    if (!bar2) return 0;  // fewer than two separators: skipped
    ModelItem item{};
    copy_field(item.model, line, bar1);
    copy_field(item.version, bar1 + 1, bar2);
    static const struct {
        const char* word;
        unsigned bit;
    } kWords[] = {{"USER_ACCOUNT", kOptUserAccount},
                  {"FILE_DECRYPT", kOptFileDecrypt},
                  {"FILE_IMEXPORT", kOptFileImExport},
                  {"NO_REBOOT_DEV", kOptNoRebootDev},
                  {"RESTART_PORT", kOptRestartPort}};
    // Words are found anywhere in the third field, so their order and separators do not matter.
    for (const auto& w : kWords)
        if (std::strstr(bar2 + 1, w.word)) item.options |= w.bit;
    // A version without "ver" ends the whole load with -2, not only this line.
    if (!starts_with(item.version, "ver")) return -2;
    ModelItem* copy = ModelListNewItem(item);
    if (!copy) return kLoadNoMemory;
    // On success the list owns the copy; on failure nothing holds it, so it is deleted here.
    int r = ModelListInsert(list, copy);
    if (r != 0) delete copy;
    return r;
}

// Walks the deciphered text line by line. A line ends at LF (a CR before it
// is dropped); a last line without LF is parsed too.
int parse_text(char* text, _ML_ID_STRUCT* table, int& count) {
    // Both marker texts must appear somewhere in the text, or nothing at all is parsed.
    if (!std::strstr(text, "Customized Version") || !std::strstr(text, "Standard Version")) return -2;
    ModelEntry** list = nullptr;
    bool id_lines = false;
    // The text is cut in place: each LF, and a CR before it, becomes a NUL.
    for (char* line = text; *line;) {
        char* lf = std::strchr(line, '\n');
        char* next = lf ? lf + 1 : line + std::strlen(line);
        if (lf) {
            *lf = 0;
            if (lf > line && lf[-1] == '\r') lf[-1] = 0;
        }
        // This test comes first, so a line with "build" or "Build" is never a rule or id line
        // unless it also holds both "ver" and "Ver"; a later build line overwrites an earlier one.
        if ((std::strstr(line, "build") || std::strstr(line, "Build")) &&
            !(std::strstr(line, "ver") && std::strstr(line, "Ver"))) {
            std::snprintf(zarv_list_ver, sizeof zarv_list_ver, "%.63s", line);
        } else if (starts_with(line, "Customized Version")) {
            // list picks the global list that receives the following rule lines; rule lines before
            // either marker are ignored.
            list = &cv_zarv_list;
        } else if (starts_with(line, "Standard Version")) {
            list = &std_zarv_list;
        } else if (id_lines) {
            if (count < kMLTableSize) LoadModelList(line, &table[count], count);
        } else if (starts_with(line, "[DAC_PRIVATE_DATA]")) {
            id_lines = true;
        } else if (list) {
            int r = parse_rule_line(line, list);
            // The first failing rule line stops the walk; items inserted before it stay in the
            // lists.
            if (r != 0) return r;
        }
        line = next;
    }
    return 0;
}

}  // namespace

int ModelListCipherFile(FILE* file, unsigned char** text, size_t* length, int encrypt) {
    // The pass phrase is joined from its four pieces only for this call.
    char pass[50] = {};
    // The buffer holds at most 49 characters of the joined phrase.
    std::snprintf(pass, sizeof pass, "%s%s%s%s", ZVIO_MODEL_LIST_PASSPHRASE_0, ZVIO_MODEL_LIST_PASSPHRASE_1,
                  ZVIO_MODEL_LIST_PASSPHRASE_2, ZVIO_MODEL_LIST_PASSPHRASE_3);
    int r = cipher_aes_file_to_buf(file, text, "aes-256-cbc", pass, encrypt, length);
    // The joined phrase is wiped from the stack before returning, whatever the result.
    OPENSSL_cleanse(pass, sizeof pass);
    return r;
}

int ModelListParse(_ML_ID_STRUCT* table, int& count) {
    char path[1024] = {};
    if (ZV_GetCurrentPath(path, sizeof path) < 0) return -1;
    size_t dir = std::strlen(path);
    // sizeof kModelListFile counts its NUL, so the check leaves room for the terminator of the
    // joined path.
    if (dir + sizeof kModelListFile > sizeof path) return -1;
    std::memcpy(path + dir, kModelListFile, sizeof kModelListFile);
    return ModelListParseFile(path, table, count);
}

int ModelListParseFile(const char* path, _ML_ID_STRUCT* table, int& count) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return -1;
    unsigned char* text = nullptr;
    size_t length = 0;
    // The whole deciphered text is in memory, so the file can be closed before parsing.
    int r = ModelListCipherFile(file, &text, &length, 0);
    std::fclose(file);
    // Deciphering results map as -2 to -201, -1 to -200, any other non-zero to -299.
    if (r == -2) return kLoadNoMemory;
    if (r == -1) return -200;
    if (r != 0) return -299;
    r = parse_text(reinterpret_cast<char*>(text), table, count);
    // The plain text is wiped before it is freed, whether parsing succeeded or not.
    OPENSSL_cleanse(text, length);
    std::free(text);
    return r;
}

int LoadMLFile(char* path, _ML_ID_STRUCT* table, int& count) {
    FILE* file = std::fopen(path, "r");
    if (!file) return -1;
    char line[kIdLineMax + 1];
    bool id_lines = false;
    while (std::fgets(line, sizeof line, file)) {
        // No LF means either a line of 199 or more characters or a last line without LF; in the
        // latter case fgetc meets EOF at once.
        if (!std::strchr(line, '\n')) {
            // A longer line is cut: its rest is no line of its own.
            int c;
            while ((c = std::fgetc(file)) != EOF && c != '\n') {
            }
        }
        // Cuts at the first CR or LF, leaving the bare line.
        line[std::strcspn(line, "\r\n")] = 0;
        if (id_lines) {
            if (count < kMLTableSize) LoadModelList(line, &table[count], count);
        } else if (starts_with(line, "[DAC_PRIVATE_DATA]")) {
            id_lines = true;
        }
    }
    std::fclose(file);
    return 0;
}

void LoadModelList(char* line, _ML_ID_STRUCT* entry, int& count) {
    char copy[kIdLineMax + 1];
    // split writes NULs into its text, so it works on a copy of at most 199 characters and the
    // caller's line stays intact.
    std::snprintf(copy, sizeof copy, "%s", line);
    char* fields[8] = {};
    int n = 0;
    // strtok_r merges runs of commas, so empty fields are not counted: "A,,1,T" gives three
    // fields.
    split(fields, copy, ",", &n, 8);
    // Short lines, names over 23 characters, and lines beginning with a comma (null first field)
    // are skipped and not counted.
    if (n < 3 || !fields[0] || std::strlen(fields[0]) > size_t(kIdNameMax)) return;
    // Zeroing first leaves a NUL after the copied name.
    std::memset(entry, 0, sizeof *entry);
    std::memcpy(entry->szModel, fields[0], std::strlen(fields[0]));
    // A non-hex field gives -1, stored as 0xFFFF; "1a2b" gives 0x1A2B.
    entry->wModuleType = u16(str_to_hex(fields[1]));
    entry->byFlag = fields[2][0] == 'T' ? 1 : 0;
    // "R1V2" is tested before "R1" because "R1" is its prefix; an unknown fourth field counts as
    // 116.
    if (n < 4)
        entry->nKind = 0;
    else if (starts_with(fields[3], "R1V2"))
        entry->nKind = 121;
    else if (starts_with(fields[3], "R1"))
        entry->nKind = 116;
    else if (starts_with(fields[3], "RM"))
        entry->nKind = 24;
    else
        entry->nKind = 116;
    // Only a taken line advances count, so skipped lines leave no gap in the table.
    ++count;
}

int CompareVersion(char* a, char* b) {
    char ca[65], cb[65];
    // Each side is cut to 64 characters, because split needs writable copies.
    std::snprintf(ca, sizeof ca, "%.64s", a);
    std::snprintf(cb, sizeof cb, "%.64s", b);
    char* pa[33] = {};
    char* pb[33] = {};
    int na = 0, nb = 0;
    split(pa, ca, ".", &na, 33);
    split(pb, cb, ".", &nb, 33);
    // A leading dot leaves a null first field that is not counted.
    char** fa = pa[0] ? pa : pa + 1;
    char** fb = pb[0] ? pb : pb + 1;
    for (int i = 0;; ++i) {
        // Missing parts count as smaller: "1.2" against "1.2.0" returns -1, and "1.10" against
        // "1.9" returns 1 because parts compare as numbers.
        if (i >= nb) return na > nb ? 1 : 0;
        if (i >= na) return -1;
        // Parts compare by their leading digits only, so "2b" equals "2".
        unsigned long long x = part_value(fa[i]), y = part_value(fb[i]);
        if (x != y) return x > y ? 1 : -1;
    }
}

// Returns the first entry whose name matches exactly, or null for an empty list.
ModelEntry* ModelListSearch(const char* model, ModelEntry* list) {
    for (; list; list = list->next)
        if (std::strcmp(list->model, model) == 0) return list;
    return nullptr;
}

ModelEntry* ModelListNewEntry(const char* model) {
    auto* e = new (std::nothrow) ModelEntry{};
    if (e) std::snprintf(e->model, sizeof e->model, "%.63s", model);
    return e;
}

ModelItem* ModelListNewItem(ModelItem item) {
    auto* copy = new (std::nothrow) ModelItem(item);
    // The copy starts detached from the chain of the item it was copied from.
    if (copy) copy->next = nullptr;
    return copy;
}

// Takes ownership of item only when it returns 0; on failure the caller still owns it.
int ModelListInsert(ModelEntry** list, ModelItem* item) {
    ModelEntry* entry = ModelListSearch(item->model, *list);
    if (!entry) {
        entry = ModelListNewEntry(item->model);
        if (!entry) return kLoadNoMemory;
        entry->items = item;
        // New models go to the tail, keeping the file's order, which dev_get_model prints.
        ModelEntry** tail = list;
        while (*tail) tail = &(*tail)->next;
        *tail = entry;
        return 0;
    }
    ModelItem** at = &entry->items;
    while (*at && CompareVersion(item_version(*at), item_version(item)) <= 0) at = &(*at)->next;
    item->next = *at;
    *at = item;
    return 0;
}

int ModelListFree(ModelEntry* list) {
    while (list) {
        ModelEntry* next = list->next;
        for (ModelItem* it = list->items; it;) {
            ModelItem* n = it->next;
            delete it;
            it = n;
        }
        delete list;
        list = next;
    }
    return 0;
}

void ModelListUnload() {
    ModelListFree(std_zarv_list);
    ModelListFree(cv_zarv_list);
    // Clearing the heads makes a second unload harmless; the id table is not touched here.
    std_zarv_list = cv_zarv_list = nullptr;
    std::memset(zarv_list_ver, 0, sizeof zarv_list_ver);
}

// A customized item with exactly the given version decides first. Otherwise the last standard item
// not above the version decides. With items 1.0 and 2.0, "1.5" takes 1.0's options, "3.0" takes
// 2.0's, and "0.9" gives -3.
int ModelListCheckRule(const char* model, char* version, unsigned option) {
    if (ModelEntry* cv = ModelListSearch(model, cv_zarv_list)) {
        for (ModelItem* it = cv->items; it; it = it->next)
            if (CompareVersion(item_version(it), version) == 0) return has_option(it, option) ? 0 : -2;
    }
    ModelEntry* std_entry = ModelListSearch(model, std_zarv_list);
    // A model with customized items but none of this version, and no standard entry, also gives
    // -1.
    if (!std_entry || !std_entry->items) return -1;
    ModelItem* it = std_entry->items;
    if (CompareVersion(version, item_version(it)) < 0) return -3;
    for (; it; it = it->next) {
        if (!it->next ||
            (CompareVersion(item_version(it), version) <= 0 && CompareVersion(item_version(it->next), version) > 0))
            return has_option(it, option) ? 0 : -2;
    }
    return -2;  // not reached: the last item always decides
}

void split(char** fields, char* text, const char* delimiters, int* count, int max_fields) {
    *count = 0;
    int stored = 0;
    if (max_fields <= 0) return;
    // A leading delimiter stores a null slot that uses one of max_fields but is not counted:
    // "..1.2" with "." gives null, "1", "2" and a count of 2.
    if (*text && std::strchr(delimiters, *text)) fields[stored++] = nullptr;
    char* save = nullptr;
    for (char* tok = strtok_r(text, delimiters, &save); tok && stored < max_fields;
         tok = strtok_r(nullptr, delimiters, &save)) {
        fields[stored++] = tok;
        ++*count;
    }
}

int ascii_to_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An empty text gives 0; any non-hex character, such as the x of "0x", gives -1. Nine or more
// digits wrap, and the top bit is cleared so the result stays non-negative: "FFFFFFFF" gives
// 0x7FFFFFFF.
int str_to_hex(char* text) {
    unsigned v = 0;
    for (; *text; ++text) {
        int d = ascii_to_hex(*text);
        if (d < 0) return -1;
        v = v * 16 + unsigned(d);
    }
    return int(v & 0x7fffffff);
}
