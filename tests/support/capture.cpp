/*
 * Redirects process-wide state for the length of a test: the message stream, the output stream and
 * environment variables, each held by an object whose destructor undoes the change. The stream
 * captures write into memory, and text() can be read repeatedly while they live. The remaining
 * helpers handle files, temporary directories and shell quoting for tests that run the binary.
 */
#include "support/capture.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "output/output_stream.hpp"

namespace quorv::test {

CapturedDiag::CapturedDiag() : saved_(diag) {
    file_ = open_memstream(&buffer_, &size_);
    diag = file_;
}

// diag is restored before the stream closes, so that it never refers to a closed one. The buffer
// is freed after fclose, which may still write to it.
CapturedDiag::~CapturedDiag() {
    diag = saved_;
    std::fclose(file_);
    std::free(buffer_);
}

std::string CapturedDiag::text() {
    // A memory stream brings buffer_ and size_ up to date only on a flush or close.
    std::fflush(file_);
    return std::string(buffer_, size_);
}

std::optional<int> run_status(const std::function<void()>& body) {
    try {
        body();
    } catch (const RunEnded& ended) {
        // Only RunEnded is turned into a status; other exceptions pass through to the test.
        return ended.status;
    }
    return std::nullopt;
}

CapturedOutput::CapturedOutput() {
    file_ = open_memstream(&buffer_, &size_);
    attach_output(file_);
}

CapturedOutput::~CapturedOutput() {
    // Detaches only its own stream, in case another was attached since. The stream attached before
    // the capture is not brought back.
    if (out.stream == file_) out.stream = nullptr;
    std::fclose(file_);
    std::free(buffer_);
}

std::string CapturedOutput::text() {
    std::fflush(file_);
    return std::string(buffer_, size_);
}

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string find_file_below(const std::string& root, const std::string& name) {
    std::error_code ec;
    std::vector<std::string> found;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == name) found.push_back(it->path().string());
    if (found.empty()) return "";
    // Directory iteration has no fixed order; sorting full paths makes the choice repeatable.
    std::sort(found.begin(), found.end());
    return found.front();
}

std::string directory_of_file_below(const std::string& root, const std::string& name) {
    std::string file = find_file_below(root, name);
    return file.empty() ? "" : std::filesystem::path(file).parent_path().string();
}

// The parent directory must exist, since opening a file creates none. Earlier contents are
// replaced.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream o(path, std::ios::binary);
    o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorv-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : pattern;
}

TempDir::~TempDir() {
    // Any value keeps the files, even an empty one.
    if (std::getenv("QUORV_KEEP_TEST_FILES") != nullptr) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Only the pointer to the name is kept, so the string must outlive the object. The old value is
// copied before setenv can invalidate it.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (saved_) setenv(name_, saved_->c_str(), 1);
    else unsetenv(name_);
}

}  // namespace quorv::test
