// Time that hqc_tool spends per device beyond the fixed 0.3 s thread
// spacing: a device restart over 200 records, with one instant plug-in.
// Run by hand: tool_list_overhead [records]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    // The record count comes from argv and defaults to 200; text that is not a number gives 0.
    const int records = argc > 1 ? std::atoi(argv[1]) : 200;
    char tmpl[] = "/tmp/hqc_tool_bench_XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    // HQC_TOOL_PATH and FAKE_FULL are compile-time definitions naming the tool and the fake
    // plug-in, which are copied into the temporary directory.
    fs::copy_file(HQC_TOOL_PATH, dir / "hqc_tool");
    fs::copy_file(FAKE_FULL, dir / "fake_hqc.so");
    {
        std::ofstream script(dir / "script.txt");
        // The fake plug-in finds this script through HQC_FAKE_SCRIPT, set below.
        script << "* dev_search * rc=0\n";
        std::ofstream list(dir / "list.txt");
        list << "Model ServerName IP MAC FwVer User PWD CfgFile Key FwFile Port\n";
        for (int i = 0; i < records; ++i)
            list << "M;S;127.0." << (i / 250) << "." << (i % 250 + 1) << ";;;;;;;;;\n";
    }
    std::string script_env = "HQC_FAKE_SCRIPT=" + (dir / "script.txt").string();
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // Changing to the directory makes list.txt, result.txt and the copied plug-in resolve
        // there. Exit codes 126 and 127 tell a failed chdir apart from a failed execve.
        if (chdir(dir.c_str()) != 0) _exit(126);
        int out = open("/dev/null", O_WRONLY);
        dup2(out, 1);
        // The tool's environment holds only HQC_FAKE_SCRIPT.
        char* env[] = {script_env.data(), nullptr};
        char* args[] = {const_cast<char*>("hqc_tool"), const_cast<char*>("-re"), const_cast<char*>("-de"),
                        const_cast<char*>("-d"), const_cast<char*>("list.txt"), const_cast<char*>("-l"),
                        const_cast<char*>("result.txt"), nullptr};
        execve((dir / "hqc_tool").c_str(), args, env);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The total includes fork, exec and the whole tool run.
    double total_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int rows = 0;
    {
        std::ifstream result(dir / "result.txt");
        // Any result line containing " 0;" counts as one restarted device.
        for (std::string line; std::getline(result, line);) rows += line.find(" 0;") != std::string::npos;
    }
    fs::remove_all(dir);
    // The run fails unless the tool exited with 0 and every record was restarted.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || rows != records) {
        std::fprintf(stderr, "hqc_tool failed: status %d, %d of %d devices restarted\n", status, rows, records);
        return 1;
    }
    // Per-device overhead is (total − records × 300) / records; 200 records in 62000 ms give
    // (62000 − 60000) / 200 = 10 ms.
    std::printf("%d devices in %.0f ms: %.2f ms per device beyond the 300 ms spacing\n", records, total_ms,
                (total_ms - records * 300.0) / records);
    return 0;
}
