// The process-wide TCP server of the remote SKIV protocol and the routing of every frame a
// client sends. A frame on an unbound channel is a broker request ([0]...) or a bind by name
// ([7][name\0]); a frame on a bound channel is a protocol packet and goes to the connection
// callback, which sends calls to the front end and callback responses to the call sender.
//
// Threads: onMessage, channelAdded and channelClosed run on the receiver thread; initialize,
// start, stop, registerChannelName, getPort and the connection switches on the start-up and
// shut-down thread. The name table is read by the receiver thread without a lock, so it is
// frozen once connections are enabled: a later registration is refused.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "remote/skiv/IPCReceiver.h"
#include "remote/skiv/SKIVCallSender.h"
#include "remote/skiv/SKIVChannel.h"

class SKIVWireMarshaller;

namespace ksnapi {

// Receives every packet of a bound channel.
class IConnectionCB {
  public:
    virtual ~IConnectionCB() = default;
    virtual void onMessage(DataBlock block, IChannel* channel) = 0;
    virtual void channelClosed(IChannel* channel) = 0;
};

// Packet kinds of a bound channel.
enum SKIVPacketKind : uint32_t {
    kPacketCall = 0,
    kPacketCallback = 1,
    kPacketCallbackResponse = 2
};

class ConnServer : public IUpdateConnectionCB, public IReceiveMessageCB {
  public:
    static constexpr uint32_t kBrokerRequest = 0;
    static constexpr uint32_t kBindRequest = 7;
    static constexpr const char* kCommLogVariable = "SKIV_COMM_LOG";
    static constexpr const char* kInitialized = "ConnServer initialized successfully";
    static constexpr const char* kListening = "Server listening on port = %d";
    static constexpr const char* kStarted = "ConnServer started successfully";
    static constexpr const char* kStopped = "ConnServer stopped";
    static constexpr const char* kNotRunning = "ConnServer wasn't running";
    static constexpr const char* kListenerFailed =
        "conn = TCPIPConnection::createListener(m_listenAddress, m_startPort, m_endPort) failed";
    static constexpr const char* kReceiverInitFailed = "m_ipcReceiver->initialize(conn) failed";
    static constexpr const char* kReceiverStartFailed = "m_ipcReceiver->start() failed";
    static constexpr const char* kReceiverStopFailed = "m_ipcReceiver->stop() failed";
    static constexpr const char* kLateRegistration =
        "ConnServer: channel name registered after connections were enabled; refused: %s";

    static ConnServer* getInstance();
    static void deleteInstance();

    ConnServer() = default;
    // Releases the name table only: stop first.
    ~ConnServer() override;
    ConnServer(const ConnServer&) = delete;
    ConnServer& operator=(const ConnServer&) = delete;

    bool initialize(const char* listenAddress, int startPort, int endPort,
                    IConnectionCB* connectionCB);
    bool start();
    bool stop();
    // A second registration of a name replaces the first. False (refused) once connections
    // were enabled.
    bool registerChannelName(const std::string& name, IRequestServer* handler);
    int getPort() const;
    bool isRunning() const { return m_ipcReceiver != nullptr; }
    void enableConnections();
    void disableConnections();
    IPCReceiver* receiver() const { return m_ipcReceiver.get(); }

    void onMessage(IChannel* channel, MessageBuffer& message) override;
    void channelAdded(IChannel* channel) override;
    void channelClosed(IChannel* channel) override;

    // Sets out to def, then to the value of "<prefix>_<name>" read as a decimal integer when
    // that variable exists (leading blanks and a sign allowed, 0 when no digit comes first);
    // whether it exists.
    static bool getEnvInt(const char* prefix, const char* name, int& out, int def);
    static bool getEnvString(const char* prefix, const char* name, std::string& out);
    // The decimal reading getEnvInt applies to a value.
    static int decimalValue(const char* text);

  private:
    std::map<std::string, IRequestServer*> m_channelNames;
    std::unique_ptr<IPCReceiver> m_ipcReceiver;
    std::string m_listenAddress;
    int m_startPort = 0;
    int m_endPort = 0;
    IConnectionCB* m_connectionCB = nullptr;
    std::atomic<bool> m_namesFrozen{false};
};

// Reads the packet header of a bound channel and sends each kind to its handler.
class SKIVConnectionCB : public IConnectionCB {
  public:
    static constexpr const char* kCallDebugVariable = "SKIV_CALL_DEBUG";
    static constexpr const char* kMalformedCallback =
        "SKIVServer: Dropping malformed CALLBACK packet\n";
    static constexpr const char* kMalformedPacket =
        "SKIVServer warning: Dropping malformed packet\n";

    // With SKIV_CALL_DEBUG in the environment (any value) the process-wide call-debug flag is
    // set for the rest of the run.
    SKIVConnectionCB(const SKIVWireMarshaller* marshaller, ICallSender* sender,
                     IRequestServer* frontEnd);

    void onMessage(DataBlock block, IChannel* channel) override;
    void channelClosed(IChannel* channel) override;

  private:
    ICallSender* m_sender;
    IRequestServer* m_frontEnd;
    [[maybe_unused]] const SKIVWireMarshaller* m_marshaller;
};

}  // namespace ksnapi
