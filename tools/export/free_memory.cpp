#include "free_memory.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/resource.h>

// "Name: N kB" lines of a /proc file, in bytes; UINT64_MAX when missing.
static uint64_t proc_field(const char* path, const char* name)
{
    std::ifstream file(path);
    std::string line;
    size_t length = std::strlen(name);
    while (std::getline(file, line))
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':')
            return std::stoull(line.substr(length + 1)) * 1024;
    return UINT64_MAX;
}

// A number in a file of its own; UINT64_MAX for "max" or when missing.
static uint64_t number_in(const std::string& path)
{
    std::ifstream file(path);
    std::string word;
    if (!(file >> word) || word.find_first_not_of("0123456789") != std::string::npos)
        return UINT64_MAX;
    return std::stoull(word);
}

// The room under memory.max of this process's control group (v2).
static uint64_t group_room()
{
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    while (std::getline(self, line)) {
        if (line.rfind("0::", 0) != 0)
            continue;
        std::string group = "/sys/fs/cgroup" + line.substr(3);
        uint64_t most = number_in(group + "/memory.max"), used = number_in(group + "/memory.current");
        if (most == UINT64_MAX || used == UINT64_MAX)
            return UINT64_MAX;
        return most > used ? most - used : 0;
    }
    return UINT64_MAX;
}

// The room under a resource limit, given what the process already has.
static uint64_t limit_room(int resource, uint64_t used)
{
    rlimit limit = {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || used == UINT64_MAX)
        return UINT64_MAX;
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

uint64_t free_memory_bytes()
{
    return std::min({proc_field("/proc/meminfo", "MemAvailable"), group_room(),
                     limit_room(RLIMIT_AS, proc_field("/proc/self/status", "VmSize")),
                     limit_room(RLIMIT_DATA, proc_field("/proc/self/status", "VmData"))});
}
