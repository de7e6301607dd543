#include "fonts/font_generation.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/file_database.hpp"
#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "platform/platform.hpp"

namespace quorv {

namespace {

// Chosen once by generation_template; later changes of the environment have no effect until
// reset_font_generation.
const char* command_template = nullptr;
std::string command;  // the last command built
std::FILE* job_file = nullptr;
std::FILE* missfont_log = nullptr;

// Bounds the search in magnification_text: 41 half steps are a factor of about 42 up or down.
constexpr int max_half_magsteps = 41;
// Counts characters taken from the PK path, not the length of the expanded pattern.
constexpr int pk_pattern_limit = 126;

const char* generation_template() {
    if (command_template == nullptr) {
        // A secure run does not ask the environment, so its command is one of the two built-in
        // templates.
        const char* from_environment = settings.secure ? nullptr : platform::environment("GLYFEN");
        if (from_environment) command_template = pool_string(from_environment);
        else if (platform::runs_under_os2()) command_template = "mktexpk --mfmode %o --bdpi %b --mag %m --dpi %d %n";
        else command_template = "command /c mktexpk --mfmode %o --bdpi %b --mag %m --dpi %d %n";
    }
    return command_template;
}

// What the generator prints is read up to this much; the name it made is
// its last line.
constexpr std::size_t generator_output_limit = 64 * 1024;

// The last line of the generator's output when it names a readable file.
std::string made_file_name(const std::string& printed) {
    std::size_t end = printed.size();
    while (end > 0 && (printed[end - 1] == '\n' || printed[end - 1] == '\r' || printed[end - 1] == ' ')) --end;
    std::size_t start = printed.rfind('\n', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = printed.substr(start, end - start);
    if (line.empty() || line.find('\0') != std::string::npos || !platform::readable_file(line.c_str())) return "";
    return line;
}

// The generator, when it is missing, is not tried again.
bool generator_missing = false;
// What became of the last font asked for, said in its missing-font message.
std::string outcome;

// The template's first word: the program it runs.
std::string generator_program(const char* templ) {
    std::string program;
    for (const char* p = templ; *p && *p != ' ' && *p != '\t'; ++p) program += *p;
    return program;
}

// False when the template's first word names a program the command
// interpreter cannot find; a first word that is shell syntax is not judged.
bool generator_available(const char* templ) {
    std::string program = generator_program(templ);
    for (char c : program) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-' || c == '.' || c == '/' || c == '+';
        if (!plain) return true;
    }
    return program.empty() || platform::program_exists(program.c_str());
}

// Whether the document goes to standard output (-f, -o -), where the
// generator's own output must not go.
bool document_on_standard_output() {
    return settings.filter || settings.output_name == nullptr || settings.output_name[0] == '\0';
}

const char* mode_or_default() { return settings.mf_mode ? settings.mf_mode : "default"; }

void append_number(std::string& s, int n) { s += std::to_string(n); }

// The first element of the PK path as the driver shell's output pattern.
std::string output_pattern() {
    std::string pattern;
    const char* p = paths.pkpath ? paths.pkpath : "";
    const char* end = p;
    while (*end && *end != ';' && end - p < pk_pattern_limit) ++end;
    for (; p < end; ++p) {
        if (*p != '%' || p + 1 == end) {
            pattern += *p;
            continue;
        }
        char c = *++p;
        switch (c) {
        case 'f': pattern += "@f"; break;
        case 'd': pattern += "@Rr"; break;
        case 'b': append_number(pattern, settings.hres); break;
        case 'm': pattern += mode_or_default(); break;
        case 'p': pattern += "pk"; break;
        case '%': pattern += '%'; break;
        default:
            report_error(format_error("Unknown option %%%c in pk path", c));
            pattern += '%';
            pattern += c;
        }
    }
    return pattern;
}

void add_to_job_file(const char* name, int dpi, int base_dpi) {
    if (job_file == nullptr) {
        job_file = open_traced(settings.job_file_name, "w");
        if (job_file == nullptr) return;
        std::fputs("input[morlak];\n{\ndriver=quorv;\n", job_file);
        if (settings.hres == settings.vres)
            std::fprintf(job_file, "mode=%s[%d];\n", mode_or_default(), settings.hres);
        else
            std::fprintf(job_file, "mode=%s[%d %d];\n", mode_or_default(), settings.hres, settings.vres);
        std::fprintf(job_file, "output=pk[%s];\n", output_pattern().c_str());
    }
    double mag = static_cast<double>(dpi) / base_dpi;
    std::fprintf(job_file, "{font=%s; mag=%f;}\n", name, mag);
    report_note(format_error("Appending {font=%s; mag=%f;} to %s", printable(name).c_str(), mag,
                             settings.job_file_name));
}

void add_to_log() {
    if (missfont_log == nullptr) {
        missfont_log = open_traced("missfont.log", "a");
        if (missfont_log == nullptr) return;
        report_note("Appending font creation commands to missfont.log");
    }
    std::fprintf(missfont_log, "%s\n", command.c_str());
    std::fflush(missfont_log);
}

}  // namespace

std::string shell_quote(const char* value) {
    std::string quoted = "'";
    for (const char* p = value; *p; ++p) {
        // A quote can't stand inside single quotes: the word is closed, an escaped quote added and
        // the word reopened, so it's becomes 'it'\''s'. An empty value still gives a word, ''.
        if (*p == '\'') quoted += "'\\''";
        else quoted += *p;
    }
    quoted += '\'';
    return quoted;
}

// Computes base * 1.2^(n/2), rounded to nearest. At base 300, n = 3 gives 1.0954451 * 1.2 * 300 =
// 394.36, hence 394, and n = -2 gives 300 / 1.2 = 250.
int magstep_dpi(int n, int base) {
    bool negative = n < 0;
    long m = std::labs(static_cast<long>(n));
    float t = 1.0f;
    // An odd step takes one factor of the square root of 1.2; what remains is even and goes in
    // whole magsteps.
    if (m & 1) {
        t = 1.0954451f;
        --m;
    }
    // Eight half steps are 1.2^4 = 2.0736. The product is kept in single precision, and other
    // types or another order of factors could tip a result that lies close to a half.
    while (m > 8) {
        t = t * 2.0736f;
        m -= 8;
    }
    while (m > 0) {
        t = t * 1.2f;
        m -= 2;
    }
    double value = negative ? base / static_cast<double>(t) : base * static_cast<double>(t);
    return static_cast<int>(std::floor(value + 0.5));
}

std::string magnification_text(int dpi, int base_dpi) {
    bool found = dpi == base_dpi;
    int n = 0;
    if (dpi < base_dpi) {
        // The resolutions fall steadily with n, so the search can stop as soon as one lies below
        // dpi; the upward search below mirrors this.
        for (n = -1; n >= -max_half_magsteps; --n) {
            int value = magstep_dpi(n, base_dpi);
            if (value == dpi) { found = true; break; }
            if (value < dpi) break;
        }
    } else if (dpi > base_dpi) {
        for (n = 1; n <= max_half_magsteps; ++n) {
            int value = magstep_dpi(n, base_dpi);
            if (value == dpi) { found = true; break; }
            if (value > dpi) break;
        }
    }
    double mag;
    // With a match the factor is rebuilt from the step, not from the rounded resolution: 329 at
    // 300 is half step 1 and gives 1.095445115, where the ratio would give 1.096666667. Equal
    // resolutions leave n at 0 and give 1.
    if (found) {
        int m = std::abs(n);
        mag = 1.0;
        if (m & 1) {
            mag = 1.095445115;
            --m;
        }
        for (; m > 0; m -= 2) mag *= 1.2;
        if (n < 0) mag = 1.0 / mag;
    } else {
        mag = static_cast<double>(dpi) / base_dpi;
    }
    char text[64];
    // Below 10 the text starts with a blank, which the shell takes as one more separator between
    // words.
    std::snprintf(text, sizeof text, "%12.9f", mag);
    return text;
}

void make_font(const char* name, int dpi, int base_dpi) {
    // The font name comes from the document and the mode from the
    // configuration: each goes in as one quoted word, so that no character of
    // either can change what the command does.
    const char* t = generation_template();
    bool mode_written = false;
    command.clear();
    for (; *t; ++t) {
        if (*t != '%') {
            command += *t;
            continue;
        }
        char c = *++t;
        if (c == 0) break;
        switch (c) {
        case 'n': case 'N': command += shell_quote(name); break;
        case 'd': case 'D': append_number(command, dpi); break;
        case 'b': case 'B': append_number(command, base_dpi); break;
        case 'o': case 'O':
            command += shell_quote(mode_or_default());
            mode_written = true;
            break;
        case 'm': case 'M': command += magnification_text(dpi, base_dpi); break;
        default: command += c;
        }
    }
    if (settings.mf_mode && !mode_written) {
        command += ' ';
        command += shell_quote(settings.mf_mode);
    }
    bool job = settings.job_file_name && *settings.job_file_name;
    bool run = !settings.secure && !settings.no_font_generation && !job;
    // A generator that is not there is not announced as if it ran: the
    // font's missing-font message says that it is missing.
    if (run && !generator_missing) generator_missing = !generator_available(generation_template());
    const std::string program = printable(generator_program(generation_template()));
    if (!job && !(run && generator_missing)) report_note(format_error("- %s", command.c_str()));

    // Secure mode makes no font and writes no job or log file: the font is
    // missing as with -M, and nothing but the document is written.
    if (settings.secure) {
        outcome = "no font is made in secure mode";
    } else if (settings.no_font_generation) {
        add_to_log();
        outcome = "font generation is off";
    } else if (job) {
        add_to_job_file(name, dpi, base_dpi);
        outcome = "listed in the job file " + printable(settings.job_file_name);
    } else if (generator_missing) {
        outcome = "generator " + program + " not found";
    } else {
        // The generator prints the name of the file it made; reading its
        // output keeps that out of a document on standard output and
        // finds the font wherever the generator put it.
        std::string printed;
        platform::run_shell_reading_output(command.c_str(), printed, generator_output_limit);
        // Shown as the generator would show it: on standard output, or
        // on the message stream when the document goes to standard output.
        if (!document_on_standard_output()) std::fwrite(printed.data(), 1, printed.size(), stdout);
        else progress_print("%.*s", static_cast<int>(printed.size()), printed.data());
        std::string made = made_file_name(printed);
        if (!made.empty()) remember_generated_font(name, dpi, made.c_str());
        else forget_walked_trees();   // the font may sit in a directory made just now
        outcome = "generator " + program + " made none";
    }
}

const char* generation_outcome() { return outcome.c_str(); }

bool job_file_open() { return job_file != nullptr; }

void close_job_file() {
    if (job_file == nullptr) return;
    std::fputs("}\n", job_file);
    std::fclose(job_file);
    // Cleared so that job_file_open reports the end and a second call does nothing.
    job_file = nullptr;
}

const char* font_command() { return command.c_str(); }

void reset_font_generation() {
    command_template = nullptr;
    generator_missing = false;
    outcome.clear();
    command.clear();
    if (job_file) std::fclose(job_file);
    job_file = nullptr;
    if (missfont_log) std::fclose(missfont_log);
    missfont_log = nullptr;
}

}  // namespace quorv
