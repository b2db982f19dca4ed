// Result tables: the title line and one row per device, in the columns of
// the device-list file, and the list of unreachable addresses.
#include <cstring>
#include <string>

#include "tool.h"
#include "zvio_settings.h"

namespace {

// Ids only select columns; the table's order sets the printed order, so the export column follows
// the configuration-file column.
enum Column : int {
    COL_MODEL = 1,
    COL_SERVER = 2,
    COL_IP = 3,
    COL_MAC = 4,
    COL_FWVER = 5,
    COL_USER = 6,
    COL_PWD = 7,
    COL_CFGFILE = 8,
    COL_KEY = 9,
    COL_FWFILE = 10,
    COL_PORT = 11,
    COL_EXPORT = 12,
    COL_ERRCODE = 13,
};

// One column: its padded heading and the printf format of its cell.
struct ConMsg {
    int id;
    char title[50];
    char format[50];
};

// Each format is one narrower than its heading, so the value and its ';' fill the heading's width:
// "%-19s " prints "ABC;" padded to 20 characters under the 20-character Model heading.
const ConMsg ConMsg_Table[] = {
    {COL_MODEL, "Model               ", "%-19s "},
    {COL_SERVER, "ServerName        ", "%-17s "},
    {COL_IP, "IP               ", "%-16s "},
    {COL_MAC, "MAC                ", "%-18s "},
    {COL_FWVER, "FwVer      ", "%-10s "},
    {COL_USER, "User              ", "%-17s "},
    {COL_PWD, "PWD               ", "%-17s "},
    {COL_CFGFILE, "CfgFile                                  ", "%-40s "},
    {COL_EXPORT, "ExportCfgFile                            ", "%-40s "},
    {COL_KEY, "Key               ", "%-17s "},
    {COL_FWFILE, "FwFile                                ", "%-37s "},
    {COL_PORT, "Port            ", "%-15s "},
    {COL_ERRCODE, "ErrCode", "%d;"},
};

// A firmware report shows every column but ErrCode, in the order TRDTool_SetState reads fields,
// with the padding after each ';' where strip_space skips it.
bool shown(int id, FUNC f) {
    switch (id) {
    case COL_MODEL:
    case COL_SERVER:
    case COL_IP:
    case COL_MAC:
        return true;
    case COL_FWVER:
        return f != FUNC_FW_UPGRADE;
    case COL_USER:
    case COL_PWD:
        return f == FUNC_FW_REPORT || f == FUNC_PW_CHANGE;
    case COL_CFGFILE:
        return f == FUNC_FW_REPORT || f == FUNC_CFG_IMPORT;
    case COL_EXPORT:
        return f == FUNC_CFG_EXPORT;
    case COL_KEY:
        return f == FUNC_FW_REPORT || f == FUNC_CFG_EXPORT || f == FUNC_CFG_IMPORT;
    case COL_FWFILE:
        return f == FUNC_FW_REPORT || f == FUNC_FW_UPGRADE;
    case COL_PORT:
        return f == FUNC_FW_REPORT || f == FUNC_RE_PORT;
    case COL_ERRCODE:
        return f != FUNC_FW_REPORT;
    }
    return false;
}

// A report leaves user and key blank and shows ZVIO_FACTORY_PASSWORD. The password column shows
// the new password and the export column a name only when code is 0. File columns show just the
// base name.
const char* value_of(int id, FUNC f, const CFG_STATE& r, int code) {
    switch (id) {
    case COL_MODEL:
        return r.model;
    case COL_SERVER:
        return r.server_name;
    case COL_IP:
        return r.ip;
    case COL_MAC:
        return r.mac;
    case COL_FWVER:
        return r.fw_ver;
    case COL_USER:
        return f == FUNC_FW_REPORT ? "" : r.user;
    case COL_PWD:
        if (f == FUNC_FW_REPORT) return ZVIO_FACTORY_PASSWORD;
        return code == 0 ? r.new_password : r.password;
    case COL_CFGFILE:
        return FMT_BaseName(r.cfg_file);
    case COL_EXPORT:
        return code == 0 ? FMT_BaseName(r.export_file) : "";
    case COL_KEY:
        return f == FUNC_FW_REPORT ? "" : r.key;
    case COL_FWFILE:
        return FMT_BaseName(r.fw_file);
    case COL_PORT:
        return r.ports;
    }
    return "";
}

}  // namespace

// Joins the headings of the shown columns into one line, written with a single fputs; a null out
// gives kErrFile.
int Show_TitleMsg(FUNC function, FILE* out) {
    if (out == nullptr) return kErrFile;
    std::string line;
    for (const ConMsg& c : ConMsg_Table)
        if (shown(c.id, function)) line += c.title;
    line += '\n';
    fputs(line.c_str(), out);
    return 0;
}

// Builds the row the same way, with each value followed by ';' and padded; snprintf cuts any cell
// longer than 599 characters. The ErrCode cell is the code with ';' and no padding.
int Show_ResultMsg(FUNC function, FILE* out, const CFG_STATE& record, int code) {
    if (out == nullptr) return kErrFile;
    std::string line;
    for (const ConMsg& c : ConMsg_Table) {
        if (!shown(c.id, function)) continue;
        char cell[600];
        if (c.id == COL_ERRCODE) {
            snprintf(cell, sizeof cell, c.format, code);
        } else {
            std::string value = value_of(c.id, function, record, code);
            value += ';';
            snprintf(cell, sizeof cell, c.format, value.c_str());
        }
        line += cell;
    }
    line += '\n';
    fputs(line.c_str(), out);
    return 0;
}

// Prints a fixed header, then ips[i] with codes[i] for each of the count entries.
int Show_UnreachableIPMsg(FILE* out, const char (*ips)[46], const int* codes, int count) {
    if (out == nullptr) return kErrFile;
    fputs("[ Unreachable IP List ]\n", out);
    fputs("IP               ErrCode\n", out);
    for (int i = 0; i < count; ++i) fprintf(out, "%-16s %-7d\n", ips[i], codes[i]);
    return 0;
}
