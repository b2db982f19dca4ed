// The names in a folder, for the checks that nothing was left beside a file.
#pragma once
#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

namespace zvtest {

// Every name in dir but "." and "..", dot files (such as the temporaries of
// an atomic replace) included, in the order the folder lists them.
inline std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

}  // namespace zvtest
