#include "platform/platform.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

extern char** environ;

namespace quorv::platform {

const char* last_separator(const char* name, bool with_colon) {
    const char* last = nullptr;
    for (const char* p = name; *p; ++p)
        if (is_separator(*p) || (with_colon && *p == ':')) last = p;
    return last;
}

std::string native_name(const char* name) {
    std::string result(name);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

std::FILE* open_file(const char* name, const char* mode) {
    std::string native = native_name(name);
    std::FILE* f = std::fopen(native.c_str(), mode);
    if (f == nullptr) return nullptr;
    // A directory opens under POSIX but cannot be read as a file.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

bool is_fifo(const char* name) {
    std::string native = native_name(name);
    struct stat st;
    return stat(native.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

int anonymous_file() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || dir[0] == 0) dir = "/tmp";
    int fd = open(dir, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a name that is removed at once.
    std::string pattern = std::string(dir) + "/quorv-XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

std::FILE* open_descriptor(int fd, const char* mode) {
    int copy = dup(fd);
    if (copy < 0) return nullptr;
    std::FILE* f = fdopen(copy, mode);
    if (f == nullptr) close(copy);
    return f;
}

void close_descriptor(int fd) {
    if (fd >= 0) close(fd);
}

bool names_open_file(const char* name, std::FILE* stream) {
    if (stream == nullptr) return false;
    std::string native = native_name(name);
    struct stat named, open;
    return stat(native.c_str(), &named) == 0 && fstat(fileno(stream), &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

long long bytes_left(std::FILE* stream) {
    struct stat st;
    if (stream == nullptr || fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    long here = std::ftell(stream);
    return here < 0 ? -1 : static_cast<long long>(st.st_size) - here;
}

std::FILE* open_terminal() { return std::fopen("/dev/tty", "r"); }

bool readable_file(const char* name) {
    std::string native = native_name(name);
    struct stat st;
    return stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(native.c_str(), R_OK) == 0;
}

bool is_directory(const char* name) {
    std::string native = native_name(name);
    struct stat st;
    return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> list_subdirectories(const char* dir) {
    std::vector<std::string> result;
    std::string native = native_name(dir);
    DIR* d = opendir(native.empty() ? "." : native.c_str());
    if (d == nullptr) return result;
    while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        std::string full = native;
        if (!full.empty() && full.back() != '/') full += '/';
        full += e->d_name;
        if (is_directory(full.c_str())) result.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(result.begin(), result.end());
    return result;
}

std::string directory_identity(const char* dir) {
    std::string native = native_name(dir);
    struct stat st;
    if (stat(native.c_str(), &st) != 0) return native;
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

namespace {
std::size_t listed_count = 0;
}  // namespace

std::size_t directories_listed() { return listed_count; }

std::vector<DirectoryEntry> list_directory(const char* dir) {
    ++listed_count;
    std::vector<DirectoryEntry> result;
    std::string native = native_name(dir);
    DIR* d = opendir(native.empty() ? "." : native.c_str());
    if (d == nullptr) return result;
    while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        bool is_dir = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            std::string full = native;
            if (!full.empty() && full.back() != '/') full += '/';
            full += e->d_name;
            is_dir = is_directory(full.c_str());
        }
        result.push_back({e->d_name, is_dir});
    }
    closedir(d);
    std::sort(result.begin(), result.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return result;
}

bool file_stamp(const char* name, long long& size, long long& mtime_ns) {
    struct stat st;
    if (stat(native_name(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<long long>(st.st_size);
    mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

const char* map_file(const char* name, size_t& size) {
    size = 0;
    int fd = open(native_name(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    void* data = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        // Every page is read: mapping them at once spares a fault for each.
        data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (data != MAP_FAILED) size = static_cast<size_t>(st.st_size);
    }
    close(fd);
    return data == MAP_FAILED ? nullptr : static_cast<const char*>(data);
}

void unmap_file(const char* data, size_t size) {
    if (data != nullptr && size > 0) munmap(const_cast<char*>(data), size);
}

std::string cache_directory() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache";
    return "";
}

bool writable_place(const std::string& name) {
    std::string dir = name;
    while (true) {
        size_t slash = dir.rfind('/');
        if (slash == std::string::npos) return false;
        dir.resize(slash == 0 ? 1 : slash);
        struct stat st;
        if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK) == 0;
        if (slash == 0) return false;
    }
}

bool write_file_atomically(const std::string& name, const void* data, size_t size) {
    size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    // The directories above, each made if missing (private to the user).
    for (size_t at = name.find('/', 1); at != std::string::npos && at <= slash; at = name.find('/', at + 1)) {
        std::string dir = name.substr(0, at);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    std::string temporary = name.substr(0, slash + 1) + ".tmp-" + std::to_string(getpid()) + "-" +
                            name.substr(slash + 1);
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (close(fd) != 0) ok = false;
    if (ok && rename(temporary.c_str(), name.c_str()) != 0) ok = false;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

int run_shell(const char* command) {
    std::fflush(nullptr);
    return std::system(command);
}

int run_shell_reading_output(const char* command, std::string& output, size_t limit) {
    output.clear();
    std::fflush(nullptr);
    std::FILE* pipe = popen(command, "r");
    if (pipe == nullptr) return -1;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0)
        if (output.size() < limit) output.append(block, std::min(n, limit - output.size()));
    int status = pclose(pipe);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::FILE* open_output_pipe(const char* command) {
    std::fflush(nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return popen(command, "w");
}

int close_output_pipe(std::FILE* stream) {
    int status = pclose(stream);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
std::map<std::FILE*, pid_t>& input_pipes() {
    static std::map<std::FILE*, pid_t> pipes;
    return pipes;
}

std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const auto& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}
}  // namespace

std::FILE* open_input_pipe(const std::vector<std::string>& argv) {
    if (argv.empty()) return nullptr;
    int fds[2];
    if (pipe(fds) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> args = argv_pointers(argv);
    pid_t pid;
    std::fflush(nullptr);
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return nullptr;
    }
    std::FILE* stream = fdopen(fds[0], "rb");
    if (stream == nullptr) {
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        return nullptr;
    }
    input_pipes()[stream] = pid;
    return stream;
}

int close_input_pipe(std::FILE* stream) {
    auto it = input_pipes().find(stream);
    std::fclose(stream);
    if (it == input_pipes().end()) return -1;
    int status = 0;
    waitpid(it->second, &status, 0);
    input_pipes().erase(it);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int spawn_and_wait(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args = argv_pointers(argv);
    pid_t pid;
    std::fflush(nullptr);
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool program_exists(const char* program) {
    auto executable = [](const std::string& file) {
        struct stat st;
        return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0;
    };
    if (std::strchr(program, '/') != nullptr) return executable(program);
    const char* search = std::getenv("PATH");
    std::string list = search != nullptr ? search : "/bin:/usr/bin";  // the shell's own default
    for (size_t start = 0;;) {
        size_t end = list.find(':', start);
        std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (executable((dir.empty() ? "." : dir) + "/" + program)) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

std::string current_directory() {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr) return ".";
    return buffer;
}

std::string executable_directory() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    path.erase(slash == 0 ? 1 : slash);
    return path;
}

namespace {

// A fixed time for reproducible documents: SOURCE_DATE_EPOCH in seconds since
// 1970, or -1 when it is unset or not a plain number up to the year 9999.
long long source_date_epoch() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (text == nullptr || *text < '0' || *text > '9') return -1;
    char* end = nullptr;
    long long seconds = std::strtoll(text, &end, 10);
    if (*end != '\0' || seconds > 253402300799LL) return -1;
    return seconds;
}

}  // namespace

void local_time_text(char out[25]) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    long long fixed = source_date_epoch();
    if (fixed >= 0) {
        std::time_t when = static_cast<std::time_t>(fixed);
        gmtime_r(&when, &t);
    } else {
        std::time_t now = std::time(nullptr);
        localtime_r(&now, &t);
    }
    std::snprintf(out, 25, "%s %s %2d %02d:%02d:%02d %04d", days[t.tm_wday % 7], months[t.tm_mon % 12],
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, (t.tm_year + 1900) % 10000);
}

const char* environment(const char* name) { return std::getenv(name); }

namespace {

constexpr size_t huge_page = size_t{1} << 21;
constexpr size_t small_page = size_t{1} << 12;
// Smaller blocks come from the heap: a huge page would cost more to clear
// than their faults.
constexpr size_t huge_threshold = size_t{1} << 20;
// The whole huge pages of a block, and a last part of more than half of one
// rounded up to a huge page too; a smaller last part costs less in faults
// than in clearing the rest of a huge page, and keeps small pages.
size_t mapped_size(size_t size) {
    const size_t length = (size + small_page - 1) & ~(small_page - 1);
    const size_t whole = length & ~(huge_page - 1);
    return length - whole > huge_page / 2 ? whole + huge_page : length;
}

}  // namespace

void* allocate_block(size_t size) {
    if (size < huge_threshold) return std::malloc(size);
    const size_t length = mapped_size(size);
    // Mapped with a huge page of room, so that the block can start on one.
    void* mapped = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + huge_page - 1) & ~(uintptr_t{huge_page} - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    if (const size_t tail = huge_page - (aligned - start); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
#ifdef MADV_HUGEPAGE
    if (const size_t huge = length & ~(huge_page - 1); huge > 0)
        madvise(reinterpret_cast<void*>(aligned), huge, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void release_block(void* block, size_t size) {
    if (block == nullptr) return;
    if (size < huge_threshold) std::free(block);
    else munmap(block, mapped_size(size));
}

}  // namespace quorv::platform
