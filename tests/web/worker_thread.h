// Runs a web worker's thread function on a job, as the entry points do.
#pragma once
#include <pthread.h>

#include "plugin/web_workers.h"

namespace webtest {

constexpr int kNotRun = 12345;

inline int run_worker(void* (*thread_fn)(void*), const zv::WebJob& job) {
    zv::WebWorkerRecord rec;
    rec.job = job;
    rec.result = kNotRun;
    pthread_t t;
    if (pthread_create(&t, nullptr, thread_fn, &rec) != 0) return kNotRun;
    pthread_join(t, nullptr);
    return rec.result;
}

}  // namespace webtest
