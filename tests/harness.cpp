#include "harness.h"

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace harness {

std::string rec(const std::string& text)
{
    std::string r = text;
    if (r.size() < 80)
        r.resize(80, ' ');
    return r;
}

std::string tape(const std::vector<std::string>& records)
{
    std::string t;
    for (const auto& r : records)
        t += rec(r);
    return t;
}

std::string weekly(const std::vector<std::string>& records)
{
    std::vector<std::string> all{"HHHHHT0001 WEEKLY TEST TAPE"};
    all.insert(all.end(), records.begin(), records.end());
    return tape(all);
}

std::string fresh_dir()
{
    static std::atomic<int> serial{0};
    auto dir = std::filesystem::temp_directory_path() /
               ("tape2fms-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

static std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

result run(const invocation& inv)
{
    std::string dir = fresh_dir();
    for (const auto& [name, bytes] : inv.files) {
        auto path = std::filesystem::path(dir) / name;
        std::filesystem::create_directories(path.parent_path());
        write_file(path.string(), bytes);
    }
    write_file(dir + "/stdin", inv.stdin_text);
    std::string cmd = "cd " + quote(dir) + " && " + quote(TAPE2FMS_EXE);
    for (const auto& a : inv.args)
        cmd += " " + quote(a);
    cmd += " <stdin >stdout 2>stderr";
    int raw = std::system(cmd.c_str());
    result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.out = read_file(dir + "/stdout");
    r.err = read_file(dir + "/stderr");
    r.fms = read_file(dir + "/" + inv.fms_name);
    r.rpt = read_file(dir + "/" + inv.rpt_name);
    std::filesystem::remove_all(dir);
    return r;
}

result run_tape(const std::string& tape_bytes, const std::string& fms_before,
                const std::string& rpt_before)
{
    invocation inv;
    inv.args = {"t.tape", "t.fms", "t.rpt"};
    inv.files = {{"t.tape", tape_bytes}};
    if (!fms_before.empty())
        inv.files.push_back({"t.fms", fms_before});
    if (!rpt_before.empty())
        inv.files.push_back({"t.rpt", rpt_before});
    return run(inv);
}

} // namespace harness
