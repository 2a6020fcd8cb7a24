#include "tests/engine_e2e/E2eSupport.h"

namespace e2e {

std::string RunResult::all() const { return out + err; }

bool RunResult::has(const std::string& text) const { return all().find(text) != std::string::npos; }

size_t RunResult::count(const std::string& text) const {
    size_t n = 0;
    const std::string a = all();
    for (size_t p = a.find(text); p != std::string::npos; p = a.find(text, p + 1)) ++n;
    return n;
}

std::ostream& operator<<(std::ostream& os, const RunResult& r) {
    return os << "exit status " << r.status << "\n--- stdout ---\n"
              << r.out << "\n--- stderr ---\n"
              << r.err;
}

RunResult run(const std::vector<std::string>& args, int timeoutSeconds,
              const std::map<std::string, std::string>& extraEnv) {
    std::map<std::string, std::string> env = {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                                              {"ZYL_DISABLE_ANALYTICS", "1"},
                                              {"ORVI_START_SERVER", ""},
                                              {"ORVI_ALLOW_REMOTE_CONNECTION", ""},
                                              {"QN_ALLOW_DEBUG_PLUGIN", ""}};
    for (const auto& [k, v] : extraEnv) env[k] = v;
    qntest::ProgramResult r =
        qntest::runProgram(qntest::testPlatformPath(), args, env, {}, timeoutSeconds);
    RunResult out;
    out.status = r.exitStatus;
    out.out = r.out;
    out.err = r.err;
    return out;
}

std::string report(const std::string& type, const std::string& text) { return type + ": " + text; }

TempDir::TempDir() {
    char pattern[] = "/tmp/qn_e2e_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) throw std::runtime_error("mkdtemp failed");
    m_path = made;
}

TempDir::~TempDir() {
    const std::string command = "rm -rf '" + m_path + "'";
    const int status = std::system(command.c_str());
    (void)status;  // a left-over directory in /tmp is no test failure
}

std::string TempDir::file(const std::string& name) const { return m_path + "/" + name; }

std::string TempDir::sub(const std::string& name) const {
    const std::string p = file(name);
    mkdir(p.c_str(), 0755);
    return p;
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string appImage(uint64_t entry, uint64_t address, const std::vector<uint8_t>& bytes) {
    std::ostringstream s;
    s << std::hex << "# test application\nentry 0x" << entry << "\n0x" << address << ":";
    for (uint8_t b : bytes) s << " " << (b < 16 ? "0" : "") << unsigned(b);
    s << "\n";
    return s.str();
}

uint64_t numberAt(const std::string& text, size_t pos, bool hex) {
    if (pos >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[pos])) ||
        (!hex && !std::isdigit(static_cast<unsigned char>(text[pos]))))
        return UINT64_MAX;
    return std::strtoull(text.c_str() + pos, nullptr, hex ? 16 : 10);
}

uint64_t jsonNumber(const std::string& text, const std::string& key, size_t from) {
    size_t p = text.find("\"" + key + "\"", from);
    if (p == std::string::npos) return UINT64_MAX;
    p = text.find(':', p + key.size() + 2);
    if (p == std::string::npos) return UINT64_MAX;
    ++p;
    while (p < text.size() && text[p] == ' ') ++p;
    return numberAt(text, p);
}

std::string jsonString(const std::string& text, const std::string& key) {
    size_t p = text.find("\"" + key + "\"");
    if (p == std::string::npos) return {};
    p = text.find(':', p + key.size() + 2);
    if (p == std::string::npos) return {};
    p = text.find('"', p);
    if (p == std::string::npos) return {};
    std::string out;
    for (++p; p < text.size() && text[p] != '"'; ++p) {
        if (text[p] == '\\' && p + 1 < text.size()) out += text[p++];
        out += text[p];
    }
    return out;
}

CoreEnd coreEnd(const RunResult& r, const std::string& instance) {
    CoreEnd end;
    const std::string key = instance + ": ";
    for (size_t p = r.out.find(key); p != std::string::npos; p = r.out.find(key, p + 1)) {
        const size_t n = p + key.size();
        const size_t words = r.out.find(" instructions, PC=0x", n);
        if (words == std::string::npos || numberAt(r.out, n) == UINT64_MAX) continue;
        end.found = true;
        end.instructions = numberAt(r.out, n);
        end.pc = numberAt(r.out, words + 20, true);
        break;
    }
    return end;
}

std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

CoreState coreState(const std::string& file) {
    CoreState s;
    const std::string text = readFile(file);
    if (text.empty()) return s;
    auto number = [&](const char* name, uint64_t& out) {
        const uint64_t v = jsonNumber(text, name);
        if (v != UINT64_MAX) out = v;
    };
    auto string = [&](const char* name) { return jsonString(text, name); };
    s.found = true;
    number("pc", s.pc);
    number("instructions", s.instructions);
    number("pc_step", s.pcStep);
    s.label = string("label");
    s.program = fromHex(string("memory_program"));
    s.data = fromHex(string("memory_data"));
    s.small = fromHex(string("memory_small"));
    return s;
}

std::string jsonEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace e2e
