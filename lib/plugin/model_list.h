// The model list: the enciphered text file beside the program that names the
// models the plug-in manages (the id table) and the management options each
// model and firmware version allows (the rule lists).
#pragma once
#include <cstddef>
#include <cstdio>

#include "core/zv_types.h"
#include "core/ModelId.h"

// Room in the plug-in's id table.
constexpr int kMLTableSize = 100;

// Option bits of a rule line.
constexpr unsigned kOptUserAccount = 1;
constexpr unsigned kOptFileDecrypt = 2;
constexpr unsigned kOptFileImExport = 4;
constexpr unsigned kOptNoRebootDev = 8;
constexpr unsigned kOptRestartPort = 16;

struct ModelItem {
    char model[64];
    char version[64];  // as written in the list, beginning with "ver"
    u64 options;
    ModelItem* next;
};

struct ModelEntry {
    char model[64];
    ModelItem* items;  // ascending version order
    ModelEntry* next;
};

// File name of the list beside the program.
#if ZVIO_RTU_BUILD
constexpr const char kModelListFile[] = "u7055_model.ini";
#else
constexpr const char kModelListFile[] = "k8355_model.ini";
#endif

// The plug-in's globals: id table, rule lists and build line.
extern _ML_ID_STRUCT g_mlData[kMLTableSize];
extern int g_iQuantity;
extern ModelEntry* std_zarv_list;
extern ModelEntry* cv_zarv_list;
extern char zarv_list_ver[64];

// Loads the list beside the running program into table, count, the rule lists
// and the build line. 0; -1 no directory or file; -2 a section marker missing
// or a rule version without "ver"; -200 cipher, digest or key derivation not
// available; -201 memory short; -299 any other deciphering result.
int ModelListParse(_ML_ID_STRUCT* table, int& count);
// The same for the enciphered list at path.
int ModelListParseFile(const char* path, _ML_ID_STRUCT* table, int& count);
// Reads a plain (not enciphered) list and takes its id lines only.
int LoadMLFile(char* path, _ML_ID_STRUCT* table, int& count);
// Parses one id line into *entry; increments count when the line was taken.
void LoadModelList(char* line, _ML_ID_STRUCT* entry, int& count);

// 0 allowed, -1 model not in the lists, -2 option not allowed for that
// version, -3 version below the model's first rule. version has no "ver".
int ModelListCheckRule(const char* model, char* version, unsigned option);
// 1, 0 or -1: a is greater, equal or smaller (dotted decimal parts).
int CompareVersion(char* a, char* b);

ModelEntry* ModelListSearch(const char* model, ModelEntry* list);
ModelEntry* ModelListNewEntry(const char* model);
ModelItem* ModelListNewItem(ModelItem item);
int ModelListInsert(ModelEntry** list, ModelItem* item);
int ModelListFree(ModelEntry* list);
// Frees both rule lists and clears the build line.
void ModelListUnload();

// Deciphers (encrypt 0) or enciphers (1) a whole list file with the list's
// pass phrase (cipher_aes_file_to_buf's results).
int ModelListCipherFile(FILE* file, unsigned char** text, size_t* length, int encrypt);

// Text helpers of the loader.
// split stores at most max_fields fields (a leading null one included).
void split(char** fields, char* text, const char* delimiters, int* count, int max_fields);
int ascii_to_hex(char c);
int str_to_hex(char* text);
