// The ethernet controller's host packet interfaces: the abstract interface with its listener, the
// holder `HSIF` that chooses one, offers loopback and forwards the receive settings, and the two
// simulation-side implementations: `PktNone` (drops everything) and `PktVirtualEthernet` (frames
// over the controller's "eth" link to the host bridge).
//
// Everything here runs on the simulation thread; only a listener's packetArrived may come from an
// interface's own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/glue/PortAdaptors.h"

namespace smsc {

using VirtualEthernetPort = KDR_TQB2_QXEv8M_QKT_NMS::VirtualEthernet_EA;

// Where an interface sends its messages. This one discards them.
class MsgInterface {
  public:
    virtual void message(uint32_t level, const char* text);
    virtual ~MsgInterface();
};

// A frame handed from an interface to the controller; given back with releasePacket.
struct ReceivedFrame {
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    uint16_t status = 0;
};

class PktInterface {
  public:
    class Listener {
      public:
        virtual ~Listener();
        // A frame waits in `from`; may be called on any thread.
        virtual void packetArrived(PktInterface* from);
        virtual VirtualEthernetPort* getVirtualEthernetPort() = 0;
    };

    PktInterface(Listener* listener, MsgInterface* messages)
        : listener(listener), messages(messages) {}

    virtual void setMACAddress(const uint8_t mac[6]) = 0;
    // filter true: only frames for the controller's own addresses. `rcr` is the RCR low byte.
    virtual void setAddressFilter(bool filter, uint8_t rcr) = 0;
    virtual void setReceiveEnable(bool on) = 0;
    virtual void setAllMulticast(bool on) = 0;
    virtual void setMulticastTable(const uint8_t table[8], uint32_t value) = 0;
    // False: the interface cannot be used.
    virtual bool init(const std::string& argument, bool promiscuous) = 0;
    virtual void reset() = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    // True when the frame was accepted. The bytes are the caller's for the call only.
    virtual bool send(const uint8_t* data, uint32_t length) = 0;
    virtual bool hasPacket() = 0;
    virtual uint32_t nextPacketLength() = 0;
    virtual ReceivedFrame* takePacket() = 0;
    virtual void releasePacket(ReceivedFrame* frame) = 0;
    virtual void reserved(int, int, int) = 0;
    virtual ~PktInterface();

  protected:
    Listener* listener;
    MsgInterface* messages;
};

class PktNone : public PktInterface {
  public:
    using PktInterface::PktInterface;

    void setMACAddress(const uint8_t[6]) override {}
    void setAddressFilter(bool, uint8_t) override {}
    void setReceiveEnable(bool) override {}
    void setAllMulticast(bool) override {}
    void setMulticastTable(const uint8_t[8], uint32_t) override {}
    bool init(const std::string&, bool) override { return true; }
    void reset() override {}
    bool start() override { return true; }
    void stop() override {}
    bool send(const uint8_t*, uint32_t) override { return true; }
    bool hasPacket() override { return false; }
    uint32_t nextPacketLength() override { return 0; }
    ReceivedFrame* takePacket() override { return nullptr; }
    void releasePacket(ReceivedFrame*) override {}
    void reserved(int, int, int) override {}
};

// The controller end of the virtual ethernet link: receives on "sendToMaster", transmits on
// "sendToSlave". A received frame lives only during the link's call, so it is taken or dropped
// inside that call.
class PktVirtualEthernet : public PktInterface {
  public:
    PktVirtualEthernet(Listener* listener, MsgInterface* messages);
    ~PktVirtualEthernet() override;

    void setMACAddress(const uint8_t mac[6]) override;
    void setAddressFilter(bool filter, uint8_t) override { addressFilter = filter; }
    void setReceiveEnable(bool on) override { receiveEnable = on; }
    void setAllMulticast(bool) override {}
    void setMulticastTable(const uint8_t[8], uint32_t) override {}
    bool init(const std::string&, bool) override { return true; }
    void reset() override {}
    bool start() override { return true; }
    void stop() override {}
    bool send(const uint8_t* data, uint32_t length) override;
    bool hasPacket() override { return pending != nullptr; }
    uint32_t nextPacketLength() override;
    ReceivedFrame* takePacket() override;
    void releasePacket(ReceivedFrame*) override { pending = nullptr; }
    void reserved(int, int, int) override {}

    // The link's "sendToMaster".
    void onFrame(EthernetFrame* frame);

  private:
    VirtualEthernetPort* port;
    uint8_t macAddress[6] = {};
    bool addressFilter = false;
    bool receiveEnable = false;
    ReceivedFrame current;
    EthernetFrame* pending = nullptr;
};

// Fills up to `count` entries with the hardware addresses of the host's adapters that are not
// loopback, in the host's order; true when at least one was found.
bool getHostMACAddresses(uint8_t (*table)[6], uint32_t count);

class SMSC;

// The controller's interface holder.
class HSIF {
  public:
    static constexpr uint32_t kLoopbackSlots = 128;

    explicit HSIF(SMSC* controller);
    virtual ~HSIF();

    // Creates and starts the interface of `kind`; one that is unknown or cannot be initialised
    // or started is replaced by PktNone.
    bool select(const std::string& kind, const std::string& argument, bool promiscuous);

    bool hasPacket();
    uint32_t nextPacketLength();
    ReceivedFrame* takePacket();
    void releasePacket(ReceivedFrame* frame);
    bool isSynchronous() const { return synchronous; }
    // The waiting frame lives only during the current call (the link, outside loopback): one
    // that cannot be stored now is lost.
    bool frameExpiresNow() const { return synchronous && !loopback; }

    bool send(const uint8_t* data, uint32_t length);

    void setMACAddress(const uint8_t mac[6]);
    void setAddressFilter(bool filter, uint8_t rcr);
    void setAllMulticast(bool on);
    void setMulticastTable(const uint8_t table[8], uint32_t value);
    void setReceiveEnable(bool on);
    void setLoopback(bool on);
    void setFullDuplex(bool) {}

    void reset();
    void stop();

    PktInterface* interface() const { return iface.get(); }
    bool loopbackOn() const { return loopback; }

  private:
    struct LoopedFrame : ReceivedFrame {
        std::unique_ptr<uint8_t[]> bytes;
    };
    void discardLoopback();

    SMSC* controller;
    std::unique_ptr<MsgInterface> messages;
    std::unique_ptr<PktInterface> iface;
    bool receiveEnable = false;
    bool loopback = false;
    LoopedFrame* loopbackRing[kLoopbackSlots] = {};
    uint32_t loopbackRead = 0;
    uint32_t loopbackWrite = 0;
    bool synchronous = false;
};

}  // namespace smsc
