#include "platform/platform.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

extern char** environ;

namespace quorv::platform {

namespace {

// Why the last open failed.
std::string last_open_error;

bool last_open_pipe_or_device = false;
void note_open_error(int error) {
    last_open_error = std::strerror(error);
    last_open_pipe_or_device = false;
}

// The simulated fault of a file system (tests).
std::string fault_directory;
int fault_error = 0;

bool below_fault(const char* name) {
    return !fault_directory.empty() && std::strncmp(name, fault_directory.c_str(), fault_directory.size()) == 0;
}

// A stream for a file below the simulated fault: writes to /dev/full fail
// as on a full disk; any other error refuses the file.
std::FILE* faulty_stream(const char* mode) {
    if (fault_error == ENOSPC) return std::fopen("/dev/full", mode[0] == 'a' ? "a" : "w");
    note_open_error(fault_error);
    errno = fault_error;
    return nullptr;
}

bool write_mode(const char* mode) { return mode[0] != 'r' || std::strchr(mode, '+') != nullptr; }

// Opens for reading: a regular file, or anything but a directory when
// `any_kind`. The open does not wait on a named pipe when only regular
// files are wanted.
std::FILE* open_for_reading(const char* name, const char* mode, bool any_kind) {
    int fd = open(name, O_RDONLY | O_CLOEXEC | (any_kind ? 0 : O_NONBLOCK));
    if (fd < 0) {
        note_open_error(errno);
        return nullptr;
    }
    struct stat st;
    const char* refusal = nullptr;
    bool pipe_or_device = false;
    if (fstat(fd, &st) != 0) refusal = std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) refusal = std::strerror(EISDIR);
    else if (!any_kind && !S_ISREG(st.st_mode)) {
        refusal = S_ISFIFO(st.st_mode) ? "Is a named pipe, not a file" : "Is a device, not a file";
        pipe_or_device = true;
    }
    // O_NONBLOCK stays set: it changes nothing for a regular file, and
    // clearing it would cost two system calls on every file opened.
    std::FILE* f = refusal == nullptr ? fdopen(fd, mode) : nullptr;
    if (f == nullptr) {
        last_open_pipe_or_device = pipe_or_device;
        if (refusal == nullptr) refusal = std::strerror(errno);
        last_open_error = refusal;
        close(fd);
        errno = 0;
    }
    return f;
}

}  // namespace

const char* last_separator(const char* name) { return std::strrchr(name, '/'); }

std::FILE* open_file(const char* name, const char* mode) {
    if (!write_mode(mode)) return open_for_reading(name, mode, false);
    if (below_fault(name)) return faulty_stream(mode);
    std::FILE* f = std::fopen(name, mode);
    if (f == nullptr) note_open_error(errno);
    return f;
}

std::FILE* open_any_input(const char* name) { return open_for_reading(name, "rb", true); }

const char* open_error() { return last_open_error.c_str(); }

bool open_refused_pipe_or_device() { return last_open_pipe_or_device; }

const char* error_text(int error) { return std::strerror(error); }

bool is_fifo(const char* name) {
    struct stat st;
    return stat(name, &st) == 0 && S_ISFIFO(st.st_mode);
}


const char* temporary_directory() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && dir[0] != 0 ? dir : "/tmp";
}

int anonymous_file() {
    const char* dir = temporary_directory();
    if (below_fault(dir)) {
        // A full file system: the file is made, its writes fail.
        if (fault_error == ENOSPC) return open("/dev/full", O_RDWR | O_CLOEXEC);
        errno = fault_error;
        return -1;
    }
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
    struct stat named, open;
    return stat(name, &named) == 0 && fstat(fileno(stream), &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

long long bytes_left(std::FILE* stream) {
    struct stat st;
    if (stream == nullptr || fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    long here = std::ftell(stream);
    return here < 0 ? -1 : static_cast<long long>(st.st_size) - here;
}

std::FILE* open_terminal() { return std::fopen("/dev/tty", "r"); }

bool is_stream_unseekable(std::FILE* stream) {
    struct stat st;
    if (fstat(fileno(stream), &st) != 0) return true;
    return !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
}

bool readable_file(const char* name, bool* pipe_or_device) {
    struct stat st;
    const bool there = stat(name, &st) == 0;
    if (pipe_or_device != nullptr)
        *pipe_or_device = there && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
                                    S_ISSOCK(st.st_mode));
    return there && S_ISREG(st.st_mode) && access(name, R_OK) == 0;
}

bool is_directory(const char* name) {
    struct stat st;
    return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string directory_identity(const char* dir) {
    struct stat st;
    if (stat(dir, &st) != 0) return dir;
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
    std::string native = dir;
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
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<long long>(st.st_size);
    mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

const char* map_file(const char* name, size_t& size) {
    size = 0;
    // Without waiting: a named pipe in a database's place is not read.
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

namespace {
// The names a signal handler removes (below).
void remember_for_cleanup(const std::string& name);
void forget_for_cleanup(const std::string& name);
}  // namespace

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
    remember_for_cleanup(temporary);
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
    forget_for_cleanup(temporary);
    return ok;
}

// The flush puts text already printed ahead of the command's own output. The result is the raw
// status from std::system, not a decoded exit code as in spawn_and_wait.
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
    // Without this, a command that quits early would kill the whole run at the next write; now the
    // write fails with an error instead. The setting is not restored here.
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

// The pointers refer into argv's strings, so argv must outlive the result and stay unchanged. The
// null at the end marks where posix_spawnp stops.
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
    // In the child the write end becomes standard output, and then both original descriptors are
    // closed, in the order added here.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> args = argv_pointers(argv);
    pid_t pid;
    std::fflush(nullptr);
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy has to go: while a write end stays open, the reader never sees end of
    // file.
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
    // Looked up before fclose, after which the pointer value is no longer valid to use. Closing
    // comes before waitpid so that a child blocked on a full pipe can end. Erasing the entry keeps
    // a later stream at the same address from being taken for this one.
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

// A name with a slash is taken as it stands; others are tried in each PATH entry, an empty one
// being the current directory. "/bin::/opt" yields "/bin", "." and "/opt".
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

std::string executable_directory() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    // Keeps the root's slash: "/usr/bin/x" becomes "/usr/bin", but "/x" becomes "/" and not an
    // empty string, which stands for failure.
    path.erase(slash == 0 ? 1 : slash);
    return path;
}

namespace {

// A fixed time for reproducible documents: SOURCE_DATE_EPOCH in seconds since
// 1970, or -1 when it is unset or not a plain number up to the year 9999.
long long source_date_epoch() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    // strtoll would accept leading blanks and a sign, so the first character must be a digit. A
    // number too large for it comes back as LLONG_MAX and fails the upper limit below.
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
        // A fixed time is shown in UTC, so the text does not depend on the machine's time zone.
        std::time_t when = static_cast<std::time_t>(fixed);
        gmtime_r(&when, &t);
    } else {
        std::time_t now = std::time(nullptr);
        localtime_r(&now, &t);
    }
    // Fills all 25 bytes: a fixed time of 0 gives "Thu Jan  1 00:00:00 1970", 24 characters and
    // the terminator.
    std::snprintf(out, 25, "%s %s %2d %02d:%02d:%02d %04d", days[t.tm_wday % 7], months[t.tm_mon % 12],
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, (t.tm_year + 1900) % 10000);
}

const char* environment(const char* name) { return std::getenv(name); }

// --- Whole output files and their removal by a signal ---

namespace {

// The names a signal handler removes: fixed slots, so that the handler
// neither allocates nor walks a structure being changed. A slot is filled
// before it is marked used and unmarked before it is emptied.
constexpr int cleanup_slots = 8;
constexpr size_t cleanup_name_size = 4096;
struct CleanupSlot {
    volatile sig_atomic_t used = 0;
    char name[cleanup_name_size];
};
CleanupSlot cleanup[cleanup_slots];

void remember_for_cleanup(const std::string& name) {
    if (name.size() >= cleanup_name_size) return;
    for (CleanupSlot& slot : cleanup) {
        if (slot.used) continue;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.used = 1;
        return;
    }
}

void forget_for_cleanup(const std::string& name) {
    for (CleanupSlot& slot : cleanup)
        if (slot.used && name == slot.name) slot.used = 0;
}

extern "C" void remove_temporaries_and_die(int signal_number) {
    for (CleanupSlot& slot : cleanup)
        if (slot.used) unlink(slot.name);
    std::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
}

// The permissions a file created now gets (0666 less the umask).
mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The file a name stands for: the target of a symbolic link, so that the
// link survives the rename; the name itself otherwise.
std::string file_behind(const char* name) {
    struct stat st;
    if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
        char* resolved = realpath(name, nullptr);
        if (resolved != nullptr) {
            std::string target = resolved;
            std::free(resolved);
            return target;
        }
    }
    return name;
}

bool among_devices(const std::string& dir) {
    char* resolved = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
    if (resolved == nullptr) return false;
    std::string real = resolved;
    std::free(resolved);
    for (const char* top : {"/dev", "/proc", "/sys"})
        if (real == top || real.rfind(std::string(top) + "/", 0) == 0) return true;
    return false;
}

std::string directory_of(const std::string& name) {
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace

bool writes_in_place(const char* name) {
    struct stat st;
    if (stat(name, &st) == 0 && !S_ISREG(st.st_mode)) return !S_ISDIR(st.st_mode);
    return among_devices(directory_of(name));
}

std::FILE* create_beside(const char* name, std::string* temporary) {
    const std::string target = file_behind(name);
    if (is_directory(target.c_str())) {
        note_open_error(EISDIR);
        return nullptr;
    }
    const std::string dir = directory_of(target);
    const std::string base = dir.empty() ? target : target.substr(dir.size() + (dir == "/" ? 0 : 1));
    std::string pattern = (dir.empty() ? "" : dir == "/" ? "/" : dir + "/") + "." + base + ".XXXXXX";
    if (below_fault(pattern.c_str()) && fault_error != ENOSPC) return faulty_stream("w");
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        note_open_error(errno);
        return nullptr;
    }
    remember_for_cleanup(pattern);
    fchmod(fd, new_file_mode());
    std::FILE* f = below_fault(pattern.c_str()) ? faulty_stream("w") : fdopen(fd, "w");
    if (f == nullptr || below_fault(pattern.c_str())) close(fd);
    if (f == nullptr) {
        note_open_error(errno);
        discard_temporary(pattern);
        return nullptr;
    }
    *temporary = pattern;
    return f;
}

bool put_in_place(const std::string& temporary, const char* name) {
    bool done = std::rename(temporary.c_str(), file_behind(name).c_str()) == 0;
    int error = errno;
    if (!done) unlink(temporary.c_str());
    forget_for_cleanup(temporary);
    errno = error;
    return done;
}

void discard_temporary(const std::string& temporary) {
    unlink(temporary.c_str());
    forget_for_cleanup(temporary);
}

void install_signal_cleanup() {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_die;
        sigemptyset(&action.sa_mask);
        for (int other : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&action.sa_mask, other);
        // A signal ignored when the program started (nohup, a shell's
        // background job) stays ignored.
        struct sigaction before {};
        if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
}

void simulate_write_fault(const std::string& directory, int error) {
    fault_directory = directory;
    fault_error = error;
}

std::string system_paper_name() {
    const char* named = std::getenv("PAPERSIZE");
    if (named != nullptr && named[0] != 0) {
        std::string name = named;
        size_t end = name.find_first_of(" \t\n");
        return name.substr(0, end);
    }
    const char* file = std::getenv("PAPERCONF");
    std::FILE* f = open_file(file != nullptr && file[0] != 0 ? file : "/etc/papersize", "r");
    if (f == nullptr) return "";
    std::string word;
    char line[256];
    while (word.empty() && std::fgets(line, sizeof line, f) != nullptr) {
        const char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '#') continue;
        const char* end = p;
        while (*end != 0 && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') ++end;
        word.assign(p, end);
    }
    std::fclose(f);
    return word;
}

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
    // A size of 3 MiB + 1 byte rounds up to 3 MiB + 4 KiB; the part beyond 2 MiB is then over half
    // a huge page, so the result is 4 MiB. Exactly 3 MiB stays 3 MiB. The masks need both page
    // sizes to be powers of two.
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
    // With start 1 MiB past a 2 MiB boundary, aligned lies 1 MiB further on; that head is
    // unmapped, and so is the spare 1 MiB behind the block.
    const uintptr_t aligned = (start + huge_page - 1) & ~(uintptr_t{huge_page} - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    if (const size_t tail = huge_page - (aligned - start); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
#ifdef MADV_HUGEPAGE
    // The advice covers whole huge pages only, the first 2 MiB of a 3 MiB block. Its result is
    // ignored because the block works with small pages too.
    if (const size_t huge = length & ~(huge_page - 1); huge > 0)
        madvise(reinterpret_cast<void*>(aligned), huge, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

// The size must be the one given to allocate_block: it decides between heap and mapping, and
// mapped_size derives the same length from it again.
void release_block(void* block, size_t size) {
    if (block == nullptr) return;
    if (size < huge_threshold) std::free(block);
    else munmap(block, mapped_size(size));
}

}  // namespace quorv::platform
