// Account messages of the 7085 device over function code 30405: a login
// as "admin" and a change of its password, as AES-256-CBC-enciphered JSON.
// A message is a 16-byte enciphered header (kind, 0, payload length LE,
// filler) followed by the enciphered payload (JSON, filler); each part is
// its own CBC run from the same IV. Internal to the RTU build.
#pragma once
#include "core/zv_types.h"

namespace zvrtu {

constexpr u16 kFcAccount7085 = 30405;

// 0 logged in; -2 wrong password; -142 reply not decipherable, of the
// wrong kind or over its buffers (also after a failed exchange); -143
// request not built; -144 no usable "result"; -145 non-zero status word.
int Login7085(int handle, const char* password);
// As the login, but a non-zero status word is returned as it is, and a
// failed exchange with a zero status word gives the exchange's code.
int SetAccountCfg7085(int handle, const char* password);

// Request data (header, payload) of kind 1 or 5 into out (1024 bytes);
// 0 or -143 (a payload over 255 bytes or a cipher failure).
int GenerateLoginData(const char* user, const char* password, u8* out, int* length);
int GenerateSetAccountData(const char* user, const char* password, u8* out, int* length);
// Appends filler up to the next length of 16k + 15 (srand(time) first).
void AddSalt(u8* buffer, int* length);
// One AES-256-CBC run with PKCS#7 padding. Encrypt: 0 or -1; decrypt: the
// plain length or -1. out needs length + 16 bytes.
int openssl_encrypt(const u8* in, int length, const u8* key, const u8* iv, u8* out, int* outLength);
int openssl_decrypt(const u8* in, int length, const u8* key, const u8* iv, u8* out, int* outLength);
// Deciphers reply data (after the status word): header into header (16
// bytes), payload into payload (kMaxPayload + 32 bytes), NUL at the
// header's payload length. The deciphered payload length, or -142.
constexpr int kMaxPayload = 1024;
int DecryptAESData(u8 kind, const u8* data, int length, u8* header, int* headerLength, u8* payload,
                   int* payloadLength);
// "result" of a JSON object: 0 gives 0, 1 gives -2, otherwise -144.
int JSONParseResult(const char* text, int* value);
// Debug hook of every step; prints nothing.
void DbgDetail(const char* label, const u8* bytes, int length);

// Test hook: the key and IV the messages use (null: the build's settings).
void SetAccountCipherForTest(const u8* key, const u8* iv);

}  // namespace zvrtu
