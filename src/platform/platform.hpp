// Layer platform, the ground of src/LAYERS: what the converter asks of the
// operating system; it uses no other folder.
//
// The operating-system layer: everything the converter asks of the system
// goes through here. '/' is the only directory separator: '\' and ':' are
// ordinary characters of a file name, and no name carries a drive.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace quorv::platform {

// Pipes and commands are always available here.
constexpr bool runs_under_os2() { return true; }

inline bool is_separator(char c) { return c == '/'; }
// The last directory separator of a name, or null.
const char* last_separator(const char* name);
// A name is absolute when it starts with a separator.
inline bool is_absolute(const char* name) { return is_separator(name[0]); }

// Opens a file. For reading, only a regular file is opened: a directory, a
// named pipe or a device is refused at once (a pipe would wait for a writer
// for ever). When null comes back, open_error() tells why.
std::FILE* open_file(const char* name, const char* mode);
// Opens a file for reading whatever it is (the DVI file may be a pipe, which
// is then read whole); a directory is still refused.
std::FILE* open_any_input(const char* name);
// The reason the last open_file, open_any_input or create_beside failed, as
// the system words it ("No such file or directory", "Is a directory").
const char* open_error();
// Whether the last open for reading was refused because the name is a
// named pipe or a device.
bool open_refused_pipe_or_device();
// The system's reason for an error number (strerror).
const char* error_text(int error);
// A file of the run's own that no directory lists, made in TMPDIR (or
// /tmp) and gone when its descriptor is closed: nothing of it is left behind
// however the run ends. -1 when none can be made.
int anonymous_file();
// Where anonymous files are made: TMPDIR, else /tmp.
const char* temporary_directory();
// A stream on a duplicate of the descriptor `fd`: closing the stream leaves
// `fd` and the file open. Null when that fails.
std::FILE* open_descriptor(int fd, const char* mode);
void close_descriptor(int fd);
// A named pipe: opening one for reading waits for a writer.
bool is_fifo(const char* name);
// Whether `name` is the file that `stream` has open (same device and inode).
bool names_open_file(const char* name, std::FILE* stream);
// The bytes of a regular file still to be read from `stream`, or -1 when
// that cannot be told.
long long bytes_left(std::FILE* stream);
// Whether a stream reads from a pipe, a terminal or a device: it cannot
// seek, so it is read whole before the passes over it begin.
bool is_stream_unseekable(std::FILE* stream);
// The controlling terminal for reading, or null when there is none.
std::FILE* open_terminal();
// A regular file we may read. With `pipe_or_device`, also whether the name
// is a named pipe, a device or a socket, which an input is never read from
// (a pipe would wait for a writer for ever); one status call tells both.
bool readable_file(const char* name, bool* pipe_or_device = nullptr);
bool is_directory(const char* name);
// A canonical identity of a directory (device and inode), used to list a
// directory reached twice through a symbolic link only once.
std::string directory_identity(const char* dir);
// One entry of a directory listing.
struct DirectoryEntry {
    std::string name;
    bool is_directory;
};
// Every entry of a directory but "." and "..", sorted by name; the kind is
// taken from the listing where the system gives it, so that a large tree
// costs one read per directory and a status call only for links.
std::vector<DirectoryEntry> list_directory(const char* dir);
// How many directories list_directory has read in this process (a walk
// that is kept is seen not to happen twice).
std::size_t directories_listed();
// Size and modification time (nanoseconds) of a regular file; false when it
// is no regular file.
bool file_stamp(const char* name, long long& size, long long& mtime_ns);
// A regular file's bytes mapped read-only; null (and `size` 0) when it
// cannot be mapped or is empty. Released by unmap_file with the same size.
const char* map_file(const char* name, size_t& size);
void unmap_file(const char* data, size_t size);
// The user's cache directory: $XDG_CACHE_HOME, else $HOME/.cache; empty
// when neither is set.
std::string cache_directory();
// Whether a file `name` could be made: the nearest directory above it that
// exists may be written.
bool writable_place(const std::string& name);
// Writes `size` bytes to `name` through a temporary file in the same
// directory renamed over it, so that a reader never sees half a file;
// creates the directories above it. False when anything fails.
bool write_file_atomically(const std::string& name, const void* data, size_t size);

// The command interpreter (/bin/sh -c); returns the exit status.
int run_shell(const char* command);
// The same, with the command's standard output read into `output` (at most
// `limit` bytes kept; the rest is read and dropped).
int run_shell_reading_output(const char* command, std::string& output, size_t limit);
// Output into a command run by the command interpreter. A command that
// stops reading makes later writes fail instead of ending the process.
// Closing returns the command's exit status (-1 when it did not exit).
std::FILE* open_output_pipe(const char* command);
int close_output_pipe(std::FILE* stream);
// A program started with an argument vector, no command interpreter; its
// standard output is read through the returned stream.
std::FILE* open_input_pipe(const std::vector<std::string>& argv);
int close_input_pipe(std::FILE* stream);
// Starts a program with an argument vector and waits for it; returns its exit
// status, or -1 when it could not be started.
int spawn_and_wait(const std::vector<std::string>& argv);

// Whether the command interpreter would find `program`: a name with a '/'
// as it stands, else along PATH; it must be an executable regular file.
bool program_exists(const char* program);

// The directory of the running program's file (symbolic links resolved),
// without a trailing separator; empty when the system cannot tell.
std::string executable_directory();
// The local time in the fixed 24-character form "Tue Dec 22 01:10:07 2026";
// with SOURCE_DATE_EPOCH set, that time in UTC, so that documents made again
// from the same input are the same to the byte.
void local_time_text(char out[25]);
const char* environment(const char* name);

// --- Whole output files ---
//
// A named output is written under a temporary name beside its final one
// and renamed when it is complete, so that nobody sees half a document and
// an earlier one survives a run that stops early. A name that is a device,
// a pipe, or lies among the system's devices (/dev, /proc) is written as it
// stands: it cannot be replaced by a rename.
bool writes_in_place(const char* name);
// Creates ".NAME.XXXXXX" in the directory of `name` (of the file a symbolic
// link points at, when it is one) for writing, with the permissions a new
// file gets; its name goes into `temporary`, and a signal that ends the
// process removes it. Null on failure (open_error() tells why).
std::FILE* create_beside(const char* name, std::string* temporary);
// Puts the temporary file in place of `name`; false (errno set) on failure.
bool put_in_place(const std::string& temporary, const char* name);
// Removes a temporary file that will not be put in place.
void discard_temporary(const std::string& temporary);

// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary output files
// above, then end the process by the same signal, so that the shell or make
// sees how it ended. (The temporary files of -z have no name to remove.)
void install_signal_cleanup();

// For tests of a failing file system: files made for writing below
// `directory` (names that begin with it) fail as that file system would:
// with ENOSPC their writes fail, with any other error their creation does.
// An empty directory ends it.
void simulate_write_fault(const std::string& directory, int error);

// The paper the system names for its programs: PAPERSIZE, else the first
// word of the first line of the file PAPERCONF (else /etc/papersize) that
// is neither empty nor a comment; empty when none is named.
std::string system_paper_name();

// Memory for a large block that is filled at once (the DVI file): in huge
// pages where the system grants them, which spares a fault for every 4 KB of
// the block. Null when there is no such memory; freed by release_block with
// the same size.
void* allocate_block(size_t size);
void release_block(void* block, size_t size);

}  // namespace quorv::platform
