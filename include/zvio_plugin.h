/*
 * zvio_plugin.h - the management plug-in interface of hqc_tool.
 *
 * A plug-in is a shared library beside hqc_tool whose file name ends in
 * "hqc.so". The tool looks the eleven entry points below up by name and
 * calls them with two packed, little-endian records whose offsets are fixed:
 * the tool and the plug-ins are built separately.
 *
 * The header is C99-clean; C++ callers get the same declarations with C
 * linkage.
 */
#ifndef ZVIO_PLUGIN_H
#define ZVIO_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZVIO_BUILDING_LIB) || defined(ZVIO_BUILDING_PLUGIN)
#define ZVIO_PLUGIN_API __attribute__((visibility("default")))
#else
#define ZVIO_PLUGIN_API
#endif

/* Compile-time checks that work in C99 (negative array size), C11 and C++. */
#if defined(__cplusplus)
#define ZVIO_PLUGIN_ASSERT(cond, name) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZVIO_PLUGIN_ASSERT(cond, name) _Static_assert(cond, #name)
#else
#define ZVIO_PLUGIN_ASSERT(cond, name) typedef char zvio_plugin_assert_##name[(cond) ? 1 : -1]
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes of the entry points ---------------------------------- */

#define DEV_RC_OK 0
#define DEV_RC_NOT_FOUND (-1)        /* not found, or model unknown to the plug-in */
#define DEV_RC_WRONG_PASSWORD (-2)
#define DEV_RC_PASSWORD_TOO_LONG (-3) /* more than 16 characters */
#define DEV_RC_FILE (-4)
#define DEV_RC_TIMEOUT (-5)          /* time-out or no connection */
#define DEV_RC_BAD_CFG_FILE (-6)
#define DEV_RC_BAD_ANSWER (-7)
#define DEV_RC_NEW_PASSWORD_TOO_LONG (-8)
#define DEV_RC_NOT_ALLOWED (-11)     /* invalid parameter, or not allowed for the model */
#define DEV_RC_NOT_SUPPORTED (-12)
#define DEV_RC_FW_UNSUPPORTED (-16)  /* firmware below the model list's range */
#define DEV_RC_FOUND_NO_DATA (-17)   /* search only: found, without data */
#define DEV_RC_LIB_FIRST (-100)      /* -100 .. -149: mapped library errors */
#define DEV_RC_LIB_LAST (-149)
#define DEV_RC_WEB_STEP_1 (-140)     /* a web step not confirmed */
#define DEV_RC_WEB_STEP_2 (-141)
#define DEV_RC_OTHER (-199)

/* Results of dev_lib_init besides 0. */
#define DEV_INIT_NO_MODEL_LIST (-1)  /* the model-list file cannot be opened */
#define DEV_INIT_MODEL_LIST_FORMAT (-2)

/* ---- Option flags of dev_op_stru.opt_flags ------------------------------ */

#define DEV_OPT_KEY 0x1u       /* key given */
#define DEV_OPT_USER 0x2u      /* user given */
#define DEV_OPT_KEEP_NET 0x4u  /* keep the network settings (import) */
#define DEV_OPT_REBOOT 0x8u    /* restart the device after the operation */

/* ---- Records ------------------------------------------------------------ */

#pragma pack(push, 1)

/* Search record, 476 bytes at the tool. The plug-in writes bytes 0..145;
 * the tool clears the record and writes user and password before the call. */
typedef struct dev_info_stru {
    char model[64];        /*   0: model name, NUL-terminated */
    char server_name[64];  /*  64: server name */
    uint32_t ip;           /* 128: IPv4 address, network byte order */
    uint8_t mac[6];        /* 132: hardware address */
    uint32_t fw_ver;       /* 138: BCD: major, minor, patch from the top byte; low byte 0 */
    uint32_t ml_flag;      /* 142: 0 or 1, from the search reply */
    char user[33];         /* 146: login user (written by the tool) */
    char password[257];    /* 179: login password (written by the tool) */
    char fw_text[40];      /* 436: firmware text; empty unless a plug-in fills it */
} dev_info_stru;

/* Operation record, 244 bytes. The plug-ins read bytes 0..83 only. */
typedef struct dev_op_stru {
    uint32_t ip;            /*   0: IPv4 address, network byte order */
    uint32_t pwd_flag;      /*   4: non-zero when pwd holds the password */
    char pwd[20];           /*   8: password, at most 16 characters */
    uint64_t opt_flags;     /*  28: DEV_OPT_* */
    char user[20];          /*  36: user */
    char key[20];           /*  56: key */
    uint8_t reserved[8];    /*  76: zero */
    char login_user[32];    /*  84: user, NUL-padded (no terminator at 32) */
    char login_pwd[128];    /* 116: password, NUL-padded (no terminator at 128) */
} dev_op_stru;

#pragma pack(pop)

#define DEV_INFO_STRU_SIZE 476
#define DEV_OP_STRU_SIZE 244
#define DEV_OP_PLUGIN_BYTES 84 /* what a plug-in copies from dev_op_stru */
#define DEV_INFO_PLUGIN_BYTES 146 /* what a plug-in writes into dev_info_stru */

ZVIO_PLUGIN_ASSERT(sizeof(dev_info_stru) == DEV_INFO_STRU_SIZE, dev_info_size);
ZVIO_PLUGIN_ASSERT(offsetof(dev_info_stru, server_name) == 64, dev_info_server_name);
ZVIO_PLUGIN_ASSERT(offsetof(dev_info_stru, ip) == 128, dev_info_ip);
ZVIO_PLUGIN_ASSERT(offsetof(dev_info_stru, mac) == 132, dev_info_mac);
ZVIO_PLUGIN_ASSERT(offsetof(dev_info_stru, fw_ver) == 138, dev_info_fw_ver);
ZVIO_PLUGIN_ASSERT(offsetof(dev_info_stru, ml_flag) == 142, dev_info_ml_flag);
ZVIO_PLUGIN_ASSERT(offsetof(dev_info_stru, user) == 146, dev_info_user);
ZVIO_PLUGIN_ASSERT(offsetof(dev_info_stru, password) == 179, dev_info_password);
ZVIO_PLUGIN_ASSERT(offsetof(dev_info_stru, fw_text) == 436, dev_info_fw_text);

ZVIO_PLUGIN_ASSERT(sizeof(dev_op_stru) == DEV_OP_STRU_SIZE, dev_op_size);
ZVIO_PLUGIN_ASSERT(offsetof(dev_op_stru, pwd_flag) == 4, dev_op_pwd_flag);
ZVIO_PLUGIN_ASSERT(offsetof(dev_op_stru, pwd) == 8, dev_op_pwd);
ZVIO_PLUGIN_ASSERT(offsetof(dev_op_stru, opt_flags) == 28, dev_op_opt_flags);
ZVIO_PLUGIN_ASSERT(offsetof(dev_op_stru, user) == 36, dev_op_user);
ZVIO_PLUGIN_ASSERT(offsetof(dev_op_stru, key) == 56, dev_op_key);
ZVIO_PLUGIN_ASSERT(offsetof(dev_op_stru, reserved) == 76, dev_op_reserved);
ZVIO_PLUGIN_ASSERT(offsetof(dev_op_stru, login_user) == 84, dev_op_login_user);
ZVIO_PLUGIN_ASSERT(offsetof(dev_op_stru, login_pwd) == 116, dev_op_login_pwd);

/* ---- Entry points ------------------------------------------------------- */

/* Names under which the tool looks the entry points up. */
#define DEV_EP_LIB_INIT "dev_lib_init"
#define DEV_EP_LIB_EXIT "dev_lib_exit"
#define DEV_EP_SEARCH "dev_search"
#define DEV_EP_FW_UPGRADE "dev_fw_upgrade"
#define DEV_EP_EXPORT "dev_export"
#define DEV_EP_IMPORT "dev_import"
#define DEV_EP_SET_PASSWD "dev_set_passwd"
#define DEV_EP_PORT_RESTART "dev_port_restart"
#define DEV_EP_RESTART "dev_restart"
#define DEV_EP_GET_LIB_VERSION "get_lib_version"
#define DEV_EP_GET_MODEL "dev_get_model"

typedef int (*dev_lib_init_fn)(void);
typedef int (*dev_lib_exit_fn)(void);
typedef int (*dev_search_fn)(uint32_t address, dev_info_stru* info, int timeout_s);
typedef int (*dev_fw_upgrade_fn)(dev_op_stru* op, const char* firmware_path, int timeout_s);
typedef int (*dev_export_fn)(dev_op_stru* op, const char* output_path, int timeout_s);
typedef int (*dev_import_fn)(dev_op_stru* op, const char* config_path, int timeout_s);
typedef int (*dev_set_passwd_fn)(dev_op_stru* op, const char* user, const char* new_password,
                                 const char* old_password, int timeout_s);
typedef int (*dev_port_restart_fn)(dev_op_stru* op, const char* ports, int timeout_s);
typedef int (*dev_restart_fn)(dev_op_stru* op, int timeout_s);
/* Writes "<model-list build line>\r\nver<version>_build_<stamp>"; size is not
 * consulted: the caller offers at least 128 bytes. */
typedef int (*get_lib_version_fn)(char* text, int size);
typedef int (*dev_get_model_fn)(void);

ZVIO_PLUGIN_API int dev_lib_init(void);
ZVIO_PLUGIN_API int dev_lib_exit(void);
ZVIO_PLUGIN_API int dev_search(uint32_t address, dev_info_stru* info, int timeout_s);
ZVIO_PLUGIN_API int dev_fw_upgrade(dev_op_stru* op, const char* firmware_path, int timeout_s);
ZVIO_PLUGIN_API int dev_export(dev_op_stru* op, const char* output_path, int timeout_s);
ZVIO_PLUGIN_API int dev_import(dev_op_stru* op, const char* config_path, int timeout_s);
ZVIO_PLUGIN_API int dev_set_passwd(dev_op_stru* op, const char* user, const char* new_password,
                                   const char* old_password, int timeout_s);
ZVIO_PLUGIN_API int dev_port_restart(dev_op_stru* op, const char* ports, int timeout_s);
ZVIO_PLUGIN_API int dev_restart(dev_op_stru* op, int timeout_s);
ZVIO_PLUGIN_API int get_lib_version(char* text, int size);
ZVIO_PLUGIN_API int dev_get_model(void);

#ifdef __cplusplus
}
#endif

#endif /* ZVIO_PLUGIN_H */
