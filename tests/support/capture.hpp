// Test helpers: capture what the converter prints on its message stream and
// observe how a call ends the run.
#pragma once
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "base/messages.hpp"

namespace quorv::test {

// Swaps the message stream for a memory buffer while it lives.
class CapturedDiag {
public:
    CapturedDiag();
    ~CapturedDiag();
    std::string text();

private:
    std::FILE* saved_;
    std::FILE* file_;
    char* buffer_ = nullptr;
    size_t size_ = 0;
};

// Runs `body`; returns the run's end status, or nullopt when it returned.
std::optional<int> run_status(const std::function<void()>& body);

// A memory stream that collects what the output primitives write.
class CapturedOutput {
public:
    CapturedOutput();   // attaches the primitives to a memory stream
    ~CapturedOutput();
    std::string text(); // flushes and returns everything written so far

private:
    std::FILE* file_;
    char* buffer_ = nullptr;
    size_t size_ = 0;
};

// The text as one word for /bin/sh, whatever characters it holds.
std::string shell_quoted(const std::string& text);

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// The path of the first file called `name` anywhere below `root` (an
// installed TeX font tree), in sorted order; empty when there is none.
std::string find_file_below(const std::string& root, const std::string& name);
// The directory of that file; empty when there is none.
std::string directory_of_file_below(const std::string& root, const std::string& name);

// A fresh directory under the test temporary area, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets (or, with a null value, unsets) an environment variable for the
// object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

}  // namespace quorv::test
