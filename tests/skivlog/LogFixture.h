// The call log writer's test bench: a private directory per test, the log file as the disk
// holds it, the masks of what changes from run to run, and both XML parsers over snapshots.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "remote/skivlog/SKIVLoggerXmlGen.h"

namespace skivlogtest {

// A fresh directory, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// The time attribute, the host name, the process id and the elapsed times replaced by the
// placeholders of the golden texts; the thread id by `threadId` when given.
std::string masked(std::string text, const std::string& logName, const std::string& threadId = "");

// Every snapshot parsed by python3's ElementTree and by xmllint; "" when all parse, else what
// the parsers said.
std::string parseFailures(const std::vector<std::string>& snapshots);

// The calling thread's id as the writer stamps it.
std::string threadIdText();
std::string hostName();

// A writer of the run variant in its own directory, with the proxy's steps.
class WriterBench {
  public:
    explicit WriterBench(const std::string& logName = "X");

    SKIV2Logger::SKIV2LoggerXmlGenRun& writer() { return *m_writer; }
    std::string fileText() const { return readFile(m_writer->fileName()); }
    // Snapshot of the file as it is now, kept for one parse at the end.
    void snapshot() { m_snapshots.push_back(fileText()); }
    const std::vector<std::string>& snapshots() const { return m_snapshots; }
    const std::string& dir() const { return m_dir.path(); }

    // The proxy's two steps of a call: begin (with the provisional closing of the call) and
    // return (resume, "return", end tag, root closing).
    uint32_t begin(const std::string& name);
    void finish(uint32_t number, const std::string& name);

    // What one write leaves between the return time and the end of a call record, with the
    // record's own indentation removed.
    template <typename Write>
    std::string written(Write&& write) {
        uint32_t n = begin("T");
        m_writer->resumeCall(n, "T");
        m_marker = m_writer->filePosition();
        write(*m_writer);
        m_end = m_writer->filePosition();
        m_writer->writeTag("T", false, true);
        m_writer->writeProvisionalClosing(true, "");
        return itemsSinceMarker();
    }

  private:
    std::string itemsSinceMarker() const;

    TempDir m_dir;
    std::unique_ptr<SKIV2Logger::SKIV2LoggerXmlGenRun> m_writer;
    std::vector<std::string> m_snapshots;
    uint64_t m_marker = 0;
    uint64_t m_end = 0;
};

// The writer of the file format, written plainly from its description over a string that
// stands for the file: every write overwrites at the position and extends past the end, and
// nothing ever shortens it. The tests compare the real file with it after each step.
class LogModel {
  public:
    LogModel(const std::string& rootName, const std::string& host, const std::string& threadId);
    uint32_t begin(const std::string& name);
    void finish(uint32_t number, const std::string& name);
    void close();
    const std::string& file() const { return m_file; }

  private:
    void put(const std::string& text);
    void indent(bool opening);
    void provisional(bool rootLevel, const std::string& name);
    void tag(const std::string& name, bool open);
    void comment(const std::string& text);

    std::string m_file;
    size_t m_pos = 0;
    size_t m_prov = 0;
    std::string m_last;
    std::string m_root;
    std::string m_threadId;
    uint32_t m_callNo = 0;
    uint32_t m_depth = 0;
    std::string m_record;
    bool m_open = false;
};

}  // namespace skivlogtest
