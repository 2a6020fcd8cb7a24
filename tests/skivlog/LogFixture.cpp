#include "tests/skivlog/LogFixture.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace skivlogtest {

TempDir::TempDir() {
    char pattern[] = "/tmp/skivlog-XXXXXX";
    if (mkdtemp(pattern)) m_path = pattern;
}

TempDir::~TempDir() {
    if (m_path.empty()) return;
    std::string command = "rm -rf '" + m_path + "'";
    if (std::system(command.c_str()) != 0) perror("rm");
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string threadIdText() { return std::to_string(static_cast<long>(::syscall(SYS_gettid))); }

std::string hostName() {
    char host[256] = "";
    if (gethostname(host, 255) != 0) return "*";
    host[255] = 0;
    return host;
}

std::string masked(std::string text, const std::string& logName, const std::string& threadId) {
    std::string pid = std::to_string(static_cast<long>(getpid()));
    text =
        std::regex_replace(text, std::regex(" time=\"[^\"]*\""), " time=\"YYYY-MM-DD HH:MM:SS\"");
    text = std::regex_replace(text, std::regex(" hostname=\"[^\"]*\""), " hostname=\"h\"");
    text = std::regex_replace(text, std::regex("call_time=\"[0-9]+\\.[0-9]{6} s\""),
                              "call_time=\"0.000010 s\"");
    text = std::regex_replace(text, std::regex("<return_time>[0-9]+\\.[0-9]{6} s</return_time>"),
                              "<return_time>0.000020 s</return_time>");
    if (!threadId.empty())
        text = std::regex_replace(text, std::regex(" threadId=\"[0-9]+\""),
                                  " threadId=\"" + threadId + "\"");
    std::string from = logName + "-" + pid;
    std::string to = logName + "-1234";
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), to);
    return text;
}

std::string parseFailures(const std::vector<std::string>& snapshots) {
    TempDir dir;
    std::string files;
    for (size_t i = 0; i < snapshots.size(); ++i) {
        std::string path = dir.path() + "/step" + std::to_string(i) + ".xml";
        std::ofstream(path, std::ios::binary) << snapshots[i];
        files += " '" + path + "'";
    }
    std::string script = dir.path() + "/parse.py";
    std::ofstream(script) << "import sys, xml.etree.ElementTree as ET\n"
                             "bad = 0\n"
                             "for f in sys.argv[1:]:\n"
                             "    try:\n"
                             "        ET.parse(f)\n"
                             "    except Exception as e:\n"
                             "        print('ElementTree: %s: %s' % (f, e)); bad = 1\n"
                             "sys.exit(bad)\n";
    std::string result;
    for (std::string command : {"python3 '" + script + "'" + files, "xmllint --noout" + files}) {
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        if (!pipe) return "cannot run " + command;
        char buffer[4096];
        std::string out;
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        int status = pclose(pipe);
        if (status != 0) result += command.substr(0, command.find(' ')) + ": " + out;
    }
    if (!result.empty()) {
        std::string said = result;
        for (size_t i = 0; i < snapshots.size(); ++i) {
            std::string name = "/step" + std::to_string(i) + ".xml";
            if (said.find(name + ":") != std::string::npos)
                result += "\n---" + name + " ---\n" + snapshots[i];
        }
    }
    return result;
}

// --- WriterBench ---

WriterBench::WriterBench(const std::string& logName)
    : m_writer(std::make_unique<SKIV2Logger::SKIV2LoggerXmlGenRun>(logName, m_dir.path())) {
    m_writer->openLogFile();
}

uint32_t WriterBench::begin(const std::string& name) {
    uint32_t n = m_writer->beginCallRecord(name);
    m_writer->writeProvisionalClosing(false, name);
    return n;
}

void WriterBench::finish(uint32_t number, const std::string& name) {
    std::string closing = m_writer->resumeCall(number, name);
    m_writer->writeStatus("return", 0);
    m_writer->writeTag(closing, false, true);
    m_writer->writeProvisionalClosing(true, "");
}

std::string WriterBench::itemsSinceMarker() const {
    std::string text = fileText().substr(m_marker, m_end - m_marker);
    // Items sit two levels in (root, record): drop those eight spaces from every line.
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        out += (line.compare(0, 8, "        ") == 0 ? line.substr(8) : line) + "\n";
    return out;
}

// --- LogModel ---

LogModel::LogModel(const std::string& rootName, const std::string& host,
                   const std::string& threadId)
    : m_root(rootName), m_threadId(threadId) {
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    put("<" + m_root + "\n");
    put(" time=\"YYYY-MM-DD HH:MM:SS\"\n");
    put(" SKIV_version=\"SKIV 2.0\"\n");
    put(" hostname=\"" + host + "\"\n");
    put(" OS=\"Linux\">\n");
    m_depth = 1;
    provisional(true, "");
}

void LogModel::put(const std::string& text) {
    for (char c : text) {
        if (m_pos < m_file.size())
            m_file[m_pos] = c;
        else
            m_file += c;
        ++m_pos;
    }
}

void LogModel::indent(bool opening) {
    put(std::string(4 * (opening ? m_depth : m_depth - 1), ' '));
}

void LogModel::provisional(bool rootLevel, const std::string& name) {
    m_prov = m_pos;
    m_last = rootLevel ? "</" + m_root + ">\n" : "    </" + name + ">\n</" + m_root + ">\n";
    put(m_last);
}

void LogModel::tag(const std::string& name, bool open) {
    indent(open);
    put((open ? "<" : "</") + name + ">\n");
    open ? ++m_depth : --m_depth;
}

void LogModel::comment(const std::string& text) {
    m_pos = m_prov;
    indent(false);
    put("\n<!-- " + text + " -->\n\n");
    m_prov = m_pos;
}

uint32_t LogModel::begin(const std::string& name) {
    std::string rootClosing = "</" + m_root + ">\n";
    if (m_last != rootClosing) m_prov = m_pos - rootClosing.size();
    m_pos = m_prov;
    if (m_depth > 1) {
        tag(m_record, false);
        comment("Call " + std::to_string(m_callNo) + " (\"" + m_record + "\") interrupted");
    }
    m_record = name;
    m_open = true;
    ++m_callNo;
    indent(true);
    ++m_depth;
    put("<" + name + " call_num=\"" + std::to_string(m_callNo) + "\"\n");
    indent(false);
    put(" call_time=\"0.000010 s\"\n");
    indent(false);
    put(" threadId=\"" + m_threadId + "\">\n");
    provisional(false, name);
    return m_callNo;
}

void LogModel::finish(uint32_t number, const std::string& name) {
    m_pos = m_prov;
    if (!(number == m_callNo && m_open)) {
        if (m_open) {
            tag(m_record, false);
            m_prov = m_pos;
        }
        if (number != m_callNo)
            comment("Continuing call " + std::to_string(number) + " (\"" + name + "\")");
        indent(true);
        put("<" + name + " call_num=\"" + std::to_string(number) + "\">\n");
        ++m_depth;
    }
    indent(true);
    put("<return_time>0.000020 s</return_time>\n");
    m_open = false;
    indent(true);
    put("<return>SKIV_STATUS_OK</return>\n");
    tag(name, false);
    provisional(true, "");
}

void LogModel::close() {
    // A call still waiting keeps its end tag (the description would overwrite it).
    std::string rootClosing = "</" + m_root + ">\n";
    if (m_last != rootClosing) m_prov = m_pos - rootClosing.size();
    m_pos = m_prov;
    provisional(true, "");
}

}  // namespace skivlogtest
