// The port-map record: this simulation process and the targets its remote server offers, as
// the connection broker reports them, and this process's element in the port-map file that lists
// the running simulations.
//
// The record is filled on the simulation thread before connections are admitted and only read
// afterwards. The file is shared by every simulation of the user: each change is made under an
// flock on "<file>.lock", writes a new file beside the old one and renames it over, and drops
// the elements of processes of this host that have ended. A file not of the form this class
// writes is left alone. Failures are one warning on standard error, never fatal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PortmapInstance {
    std::string type;  // the target's type name
    std::string id;    // the target's instance name
    std::string port;  // as the registry stores it
};

class PortmapDatabase {
  public:
    static constexpr size_t kHostNameLimit = 99;
    static constexpr size_t kFileSizeLimit = 1 << 20;

    // Gathers the process information at once; the list starts empty.
    explicit PortmapDatabase(std::string fileName);
    ~PortmapDatabase();
    PortmapDatabase(const PortmapDatabase&) = delete;
    PortmapDatabase& operator=(const PortmapDatabase&) = delete;

    // Drops the first instance of the same id, if any, and appends the new one.
    void addInstance(PortmapInstance instance);

    const std::string& pid() const { return pid_; }
    const std::string& hostname() const { return hostname_; }
    const std::string& workingdirectory() const { return workingdirectory_; }
    const std::string& user() const { return user_; }
    const std::string& starttime() const { return starttime_; }
    const std::string& simulatortype() const { return simulatortype_; }
    const std::string& fileName() const { return fileName_; }
    size_t instanceCount() const { return instances_.size(); }
    const PortmapInstance& instance(size_t index) const { return instances_.at(index); }
    const std::vector<PortmapInstance>& instances() const { return instances_; }

    // "$HOVRAPATH/<fileName>", or the file name alone (the working directory) when the
    // variable is unset or empty.
    std::string fileLocation() const;

    // Puts this process's element, with every target at the listening port, into the file
    // (replacing an earlier one of this process). True when the file was written.
    bool publish(uint32_t port);
    // Takes this process's element out again; the file goes with its last element. Does
    // nothing unless this object published. True when nothing is left to do.
    bool withdraw();
    bool published() const { return published_; }

    // The local time in the record's 24-character form ("Thu Dec 17 04:41:19 2026").
    static std::string startTimeText(long long secondsSinceEpoch);
    // The host name from a query that fills a buffer of `size` bytes (0 on success), cut at
    // kHostNameLimit characters; empty when the query fails.
    using HostNameQuery = int (*)(char* buffer, size_t size);
    static std::string hostNameFrom(HostNameQuery query);
    // Text for an XML attribute value.
    static std::string escapeXml(const std::string& text);

  private:
    bool update(bool keepOwn, uint32_t port);

    std::vector<PortmapInstance> instances_;
    std::string pid_;
    std::string hostname_;
    std::string user_;
    std::string starttime_;
    std::string workingdirectory_;
    std::string simulatortype_;
    std::string fileName_;
    bool published_ = false;
};
