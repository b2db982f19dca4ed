// Small system helpers shared in shape with the management tool: the
// directory of the running program, error printing, mutex wrappers.
#pragma once
#include <pthread.h>

// Puts the directory of the running program's file, ending in '/', into
// buffer. Returns the length of the program's full path, or a negative
// number when it cannot be read (buffer unchanged).
int ZV_GetCurrentPath(char* buffer, int size);
// Prints "msg: <system text for err>" on standard output.
void ZV_ShowError(const char* msg, int err);
// 0, or -1 after printing "Mutex lock error:" / "Mutex unlock error:".
int ZV_EnterCriticalSection(pthread_mutex_t* mutex);
int ZV_LeaveCriticalSection(pthread_mutex_t* mutex);
// Destroys the mutex; 0.
int ZV_FreeCriticalSection(pthread_mutex_t* mutex);
