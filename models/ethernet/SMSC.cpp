/*
 * Puts the register model on a simulated bus and joins it to a host packet interface and a
 * debugger. A bus access is checked for width, handed to SMSCcore, and followed by updateInterrupt
 * so that the interrupt line tracks the new register state. Incoming frames are announced through
 * packetArrived, and receivePackets moves them into packet memory while it has room; the packet
 * memory calls receivePackets again when the guest takes a frame off its queue. SMSCcore calls
 * back through notify for memory resets, MMU commands and multicast changes. Parameters must be
 * applied before SMSCcore is built, since they size its memory.
 */
#include "models/ethernet/SMSC.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>

#include "framework/pv/slave/BusSlave.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/param/ParameterGetters.h"
#include "host/EnvironmentVariables.h"
#include "host/SKIVRecords.h"
#include "host/SKIVTypes.h"

namespace smsc {

namespace {

// Far wider than the registers: while enabled, offsets 0 to 15 reach them, a read at 0x50 gives 0,
// and the rest aborts unless not_lan911x answers it.
constexpr uint64_t kWindowBytes = 4096;
// The bus may thus deliver 8-byte transfers, which read and deviceWrite abort because they handle
// 1, 2 or 4 bytes.
constexpr int32_t kLog2MaxWidth = 3;  // 8 bytes
constexpr const char* kTargetName = "SMSC_91C111";
constexpr const char* kVersion = "1.00";

struct ParameterTable {
    ParameterTable() {
        constexpr uint32_t S = ksnapi::SKIV_PARAM_STRING, B = ksnapi::SKIV_PARAM_BOOL,
                           I = ksnapi::SKIV_PARAM_INT;
        infos[0] = {1, "enabled", B, "Host interface connection enabled", 0, 0, 1, 0, ""};
        // SMSC_Factory overwrites this default string through index 1, so mac_address has to stay
        // the second entry.
        infos[1] = {2, "mac_address", S, "Host/model MAC address", 0, 0, 0, 0, SMSC::kDefaultMAC};
        infos[2] = {3, "promiscuous", B, "Put host into promiscuous mode", 0, 0, 1, 1, ""};
        infos[3] = {4,
                    "cache_size",
                    I,
                    "Size of cache memory in SMSC MMU",
                    0,
                    SMSC::kMinCache,
                    SMSC::kMaxCache,
                    65536,
                    ""};
        infos[4] = {5, "not_lan911x", B, "Gracefully fail SMSC LAN911x driver probe", 0, 0, 1, 0,
                    ""};
    }
    // Sized by kParameterCount, which the factory and the target record publish too: a new
    // parameter needs the constant raised together with its entry.
    ksnapi::SKIVParameterInfo_t infos[SMSC::kParameterCount];
};

// The cast matters: std::isxdigit is undefined for a negative char, which any byte above 0x7F may
// be.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Expects a character that passed isHex; 'B' is lowered to 'b' and gives 1 + 10 = 11.
uint8_t hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    return static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

// Widths of the debugger's registers: the four byte registers of bank 2, words elsewhere.
uint32_t debugWidth(uint32_t id) { return id == 34 || id == 35 || id == 44 || id == 45 ? 1 : 2; }

}  // namespace

// ---- debug interface ----

SMSC_SKIV::SMSC_SKIV(SMSC* controller, tq::SimulationContext* context)
    : tv::SKIVInterface(controller->getHierarchicalName(),
                        context ? context->getEngineComponent() : nullptr),
      controller(controller) {
    ksnapi::copySKIVText(targetFeatures().targetName, kTargetName);
    ksnapi::copySKIVText(targetFeatures().targetVersion, kVersion);

    // The id also fixes the access width, so a register described here with 8 bits must be listed
    // in debugWidth as well. REVISION, id 58, is bank 3, offset 10.
    struct Entry {
        const char* name;
        uint32_t id;
        uint32_t bits;
        const char* description;
        uint32_t mode;
        bool sideEffects;
    };
    constexpr uint32_t RW = ksnapi::SKIV_REG_READ_WRITE, RO = ksnapi::SKIV_REG_READ_ONLY;
    // One id serves all four groups, since the register file maps indexes 14, 30, 46 and 62 to the
    // same stored byte.
    const Entry bank = {"BANK", 14, 16, "Bank select", RW, true};
    const Entry bank0[] = {
        {"TCR", 0, 16, "Transmit control", RW, true},
        {"EPH", 2, 16, "Status of last transmitted frame", RO, true},
        {"RCR", 4, 16, "Receive control", RW, true},
        {"COUNTER", 6, 16, "Counts of MAC statistics", RW, true},
        {"MIR", 8, 16, "Memory information", RW, true},
        {"RPCR", 10, 16, "Receive/Phy control", RW, true},
    };
    const Entry bank1[] = {
        {"CONFIG", 16, 16, "Configuration", RW, true},
        {"BASE", 18, 16, "Base address", RW, true},
        {"IA0_1", 20, 16, "MAC address 0,1", RW, true},
        {"IA2_3", 22, 16, "MAC address 2,3", RW, true},
        {"IA4_5", 24, 16, "MAC address 4,5", RW, true},
        {"GP", 26, 16, "General purpose", RW, true},
        {"CONTROL", 28, 16, "Control", RW, true},
    };
    const Entry bank2[] = {
        {"MMU_COMMAND", 32, 16, "MMU commands", RW, true},
        {"PNR", 34, 8, "Packet number", RW, true},
        {"ALLOCATED", 35, 8, "Allocated packet number", RW, true},
        {"FIFO_PORTS", 36, 16, "TX/RX fifo packet number", RW, true},
        {"POINTER", 38, 16, "Address to access in tx/rx", RW, true},
        {"DATA", 40, 16, "Data register", RW, true},
        {"INTERRUPT", 44, 8, "Interrupt status", RW, true},
        {"INTERRUPT_MASK", 45, 8, "Interrupt masks", RW, true},
    };
    const Entry bank3[] = {
        {"MT0_1", 48, 16, "Multicast table 0,1", RW, true},
        {"MT2_3", 50, 16, "Multicast table 2,3", RW, true},
        {"MT4_5", 52, 16, "Multicast table 4,5", RW, true},
        {"MT6_7", 54, 16, "Multicast table 6,7", RW, true},
        {"MGMT", 56, 16, "Management interface", RW, true},
        {"REVISION", 58, 16, "chip revision id", RO, false},
        {"ERCV", 60, 16, "Early receive", RW, true},
    };
    auto group = [&](const char* name, const Entry* entries, size_t count) {
        setRegisterGroup(name, {}, {}, false);
        for (size_t i = 0; i < count; ++i) {
            const Entry& e = entries[i];
            addRegister(e.name, e.id, e.bits, e.description, e.mode, e.sideEffects);
        }
        addRegister(bank.name, bank.id, bank.bits, bank.description, bank.mode, bank.sideEffects);
    };
    group("Bank0", bank0, std::size(bank0));
    group("Bank1", bank1, std::size(bank1));
    group("Bank2", bank2, std::size(bank2));
    group("Bank3", bank3, std::size(bank3));
}

// Without side effects the register file is read by absolute index, and DATA shows the last byte
// read instead of taking a new one. With side effects the read goes through the bus path, exactly
// as a guest's would. A disabled controller leaves data untouched.
uint32_t SMSC_SKIV::readRegister(uint32_t id, void* data, uint64_t sideEffects) {
    if (!controller->isEnabled()) return 0;
    SMSCcore& core = controller->registerFile();
    uint32_t value = 0;
    const uint32_t width = debugWidth(id);
    // BANK must not take the other branch: its id / 16 is 0, so it would read back the temporary
    // selection, 0, instead of the guest's.
    if (!sideEffects || id == SMSCcore::kBank) {
        core.debugRead(id, value, width);
    } else {
        // The register's own bank for the access, the guest's selection afterwards.
        const uint8_t saved = core.raw(SMSCcore::kBank);
        // For INTERRUPT, id 44, this selects bank 2, and the access below uses offset 12: 2 * 16 +
        // 12 = 44.
        core.writeByte(SMSCcore::kBank, static_cast<uint8_t>(id / 16));
        core.busRead(id % 16, value, width);
        core.writeByte(SMSCcore::kBank, saved);
        core.updateInterrupt();
    }
    // Widened first, so that all 8 bytes at data are defined even for a one-byte register.
    const uint64_t wide = value;
    std::memcpy(data, &wide, sizeof wide);
    return 0;
}

// The side-effect argument is ignored: a debugger's write acts like a guest's, so writing
// MMU_COMMAND runs the command and writing DATA stores a packet byte.
uint32_t SMSC_SKIV::writeRegister(uint32_t id, void* data, uint64_t) {
    if (!controller->isEnabled()) return 0;
    SMSCcore& core = controller->registerFile();
    uint64_t wide = 0;
    std::memcpy(&wide, data, sizeof wide);
    const uint32_t width = debugWidth(id);
    if (id == SMSCcore::kBank) {
        // Written directly, because the save and restore in the other branch would put the old
        // bank back over the new value.
        core.debugWrite(id, static_cast<uint32_t>(wide), width);
    } else {
        const uint8_t saved = core.raw(SMSCcore::kBank);
        core.writeByte(SMSCcore::kBank, static_cast<uint8_t>(id / 16));
        core.busWrite(id % 16, static_cast<uint32_t>(wide), width);
        core.writeByte(SMSCcore::kBank, saved);
    }
    core.updateInterrupt();
    return 0;
}

// ---- controller ----

ksnapi::SKIVParameterInfo_t* SMSC::parameterInfos() {
    // Built on the first call and kept until the process ends, so pointers handed out in target
    // entries stay valid.
    static ParameterTable table;
    return table.infos;
}

void SMSC::defaultMAC(uint8_t mac[6]) {
    static const uint8_t kBuiltIn[6] = {0x0a, 0x5c, 0x39, 0xe4, 0x61, 0xb8};
    std::memcpy(mac, kBuiltIn, 6);
    // With a host adapter ending in 12:34 the result is 0a:5c:39:e4:12:34; without one the
    // built-in address stands.
    uint8_t host[1][6];
    if (getHostMACAddresses(host, 1)) {
        mac[4] = host[0][4];
        mac[5] = host[0][5];
    }
}

SMSC::SMSC(const std::string& name, tq::SimulationContext* context, const tq::Params& params)
    : SMSC_91C111(name, context), packetReceived("SMSC::packet_received", context) {
    // Set before the parameters, so that a given address replaces it and a short one keeps these
    // bytes at its end.
    defaultMAC(macAddress);
    applyParameters(params);

    // The memory size is fixed here. The core is built while hsif_ is still null, so its
    // constructors must not call hsif().
    core = std::make_unique<SMSCcore>(this, cacheSize);
    hsif_ = std::make_unique<HSIF>(this);

    slave =
        pv::BusSlave::create(subcomponentName("SMSC slave"), context, kWindowBytes, kLog2MaxWidth);
    if (slave) addChild(slave);

    publishSlavePort("pvbus", &pvbus);
    publishSlavePort("clock", &clock);
    publishMasterPort("intr", &intr);
    publishMasterPort("eth", &eth);
    publishMasterPort("state", &state);

    device.read.bindMember<&SMSC::deviceRead>(this);
    device.debugRead.bindMember<&SMSC::deviceDebugRead>(this);
    device.write.bindMember<&SMSC::deviceWrite>(this);
    // Debug writes share the ordinary path and have its full effect; only reads have a separate
    // debug form.
    device.debugWrite.bindMember<&SMSC::deviceWrite>(this);
    // The asynchronous half of packetArrived: the signal raised there ends in receivePackets here.
    packetReceived.async_callback.signal.bindMember<&SMSC::receivePackets>(this);
    getControlPort().interconnect.bindMember<&SMSC::interconnect>(this);
    getControlPort().reset.bindMember<&SMSC::reset>(this);
    getControlPort().disconnect.bindMember<&SMSC::disconnect>(this);
    bindPopulateSKIVMap();

    if (slave) {
        pvbus.connectTo(&slave->pvbus_s());
        slave->device().connectTo(&device);
    }

    skiv = std::make_unique<SMSC_SKIV>(this, context);
    registerSKIVTarget("", skiv->ObtainInterface("ksnapi.SKIV2", 0, nullptr));
}

SMSC::~SMSC() {
    // The interface (whose thread may raise packetReceived) goes before the signal does.
    hsif_.reset();
    core.reset();
    // The target is withdrawn before the object behind its interface is destroyed.
    unregisterSKIVTarget("");
    skiv.reset();
}

void SMSC::applyParameters(const tq::Params& params) {
    enabled = tq::getBoolParameter(params, "enabled", enabled);
    // A disabled controller ignores the remaining parameters and keeps its defaults.
    if (!enabled) return;
    // When both names are given, mac_address wins and ethernet_mac is not looked at.
    if (params.contains("mac_address")) {
        setMACAddress(params.getString("mac_address"));
    } else if (params.contains("ethernet_mac")) {
        setMACAddress(params.getString("ethernet_mac"));
    }
    promiscuous = tq::getBoolParameter(params, "promiscuous", promiscuous);
    if (params.contains("cache_size")) {
        // Below the minimum there would be no packet memory at all.
        uint32_t size = tq::getIntParameter(params, "cache_size", cacheSize);
        // Values outside the range are moved to its ends, not refused: 4096 becomes 8192 and
        // 200000 becomes 131072.
        if (size < kMinCache) size = kMinCache;
        if (size > kMaxCache) size = kMaxCache;
        cacheSize = size;
    }
    notLan911x = tq::getBoolParameter(params, "not_lan911x", notLan911x);
}

namespace {

bool isWholeMacAddress(const std::string& text) {
    if (text.size() == 12)
        return std::all_of(text.begin(), text.end(), [](char c) { return isHex(c); });
    size_t groups = 0, digits = 0;
    // Runs one step past the text, so that its end closes the last group as a separator would:
    // "1:2:3:4:5:6" reaches six groups. Two separators in a row leave a group with no digits and
    // fail.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && isHex(text[i])) {
            if (++digits > 2) return false;
            continue;
        }
        if (digits == 0) return false;
        ++groups;
        digits = 0;
    }
    return groups == 6;
}

}  // namespace

void SMSC::setMACAddress(const std::string& text) {
    if (text == "auto" || text == "automatic") {
        std::random_device random;
        for (uint8_t& byte : macAddress) byte = static_cast<uint8_t>(random());
        // Bit 0 of the first byte marks a multicast address and must be clear; bit 1 marks a
        // locally administered one and is set. A random 0x11 becomes 0x12.
        macAddress[0] = static_cast<uint8_t>((macAddress[0] & ~0x01) | 0x02);
        // Read only by reset, which then traces when an answer from the state port replaces this
        // address.
        macFromParameter = true;
        trace("Ethernet: mac_address(auto generated)=%2X:%2X:%2X:%2X:%2X:%2X", macAddress[0],
              macAddress[1], macAddress[2], macAddress[3], macAddress[4], macAddress[5]);
        return;
    }
    // Six bytes, each one or two hexadecimal digits between single separators, or twelve
    // digits in a row: any other text still sets what its digits give, but is most likely a
    // slip, so say so.
    if (!isWholeMacAddress(text))
        message(getName() + ": mac_address '" + text +
                    "' is not six hexadecimal bytes (as 0a:5c:39:e4:61:b8) nor \"auto\"",
                Warning);
    size_t i = 0;
    for (int j = 0; j < 6; ++j) {
        uint8_t byte = 0;
        // Takes at most two digits per byte, so "a:" gives 0x0a and twelve digits in a row split
        // into pairs.
        for (int taken = 0; taken < 2 && i < text.size() && isHex(text[i]); ++taken, ++i)
            byte = static_cast<uint8_t>((byte << 4) + hexValue(text[i]));
        macAddress[j] = byte;
        // Text that ends early leaves the later bytes as they were: "12:34" changes bytes 0 and 1
        // alone.
        if (i >= text.size()) break;
        if (!isHex(text[i])) ++i;
    }
    macFromParameter = true;
    trace("Ethernet: mac_address(specified)=%02x:%02x:%02x:%02x:%02x:%02x", macAddress[0],
          macAddress[1], macAddress[2], macAddress[3], macAddress[4], macAddress[5]);
}

pv::Tx_Result SMSC::read(pv::ReadTransaction tx, bool debug) {
    const uint32_t offset = static_cast<uint32_t>(tx.getAddress());
    const int32_t log2 = tx.log2Width();
    // A negative log2 width becomes size 0, which the next test aborts like any other unsupported
    // size.
    const uint32_t size = log2 < 0 ? 0 : 1u << log2;
    if (size != 1 && size != 2 && size != 4) return pv::Tx_Result::ABORT;
    uint32_t value = 0;
    // When disabled, every offset reads as 0 and succeeds instead of aborting.
    if (enabled) {
        const bool served = core->busRead(offset, value, size, debug);
        // Needed after reads too, since reading the status byte recomputes bits that the interrupt
        // line depends on.
        core->updateInterrupt();
        if (!served) {
            // These two offsets lie outside the registers, so busRead refuses them; the fixed
            // answers spare the guest an abort while it probes for another chip.
            if (notLan911x && offset == 0x64) {
                value = 0xFFFFFFFF;
            } else if (notLan911x && offset == 0x84) {
                value = 0;
            } else {
                return pv::Tx_Result::ABORT;
            }
        }
    }
    // The register access has already taken effect even if there is no buffer. Bytes go out lowest
    // first: 0x1234 is stored as 34, 12.
    if (uint8_t* out = tx.data()) {
        for (uint32_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return pv::Tx_Result::OK;
}

pv::Tx_Result SMSC::deviceRead(pv::ReadTransaction tx) { return read(tx, false); }

// A debugger's look at the window must not consume packet bytes through DATA.
pv::Tx_Result SMSC::deviceDebugRead(pv::ReadTransaction tx) { return read(tx, true); }

pv::Tx_Result SMSC::deviceWrite(pv::WriteTransaction tx) {
    const uint32_t offset = static_cast<uint32_t>(tx.getAddress());
    const int32_t log2 = tx.log2Width();
    const uint32_t size = log2 < 0 ? 0 : 1u << log2;
    if (size != 1 && size != 2 && size != 4) return pv::Tx_Result::ABORT;
    // Stays 0 when the transaction carries no data, so such a write stores zeros.
    uint32_t value = 0;
    if (const uint8_t* in = tx.data()) {
        for (uint32_t i = 0; i < size; ++i) value |= uint32_t(in[i]) << (8 * i);
    }
    // Writes to a disabled controller are accepted and dropped, matching the zeros it reads.
    if (!enabled) return pv::Tx_Result::OK;
    const bool served = core->busWrite(offset, value, size);
    core->updateInterrupt();
    return served ? pv::Tx_Result::OK : pv::Tx_Result::ABORT;
}

// The environment variable overrides the enabled parameter. It is split at its first colon, so
// "a:b:c" selects "a" with "b:c", while text without a colon is passed as both arguments.
void SMSC::interconnect() {
    std::string text;
    if (QNEnvironmentVariables::try_get_env("TARVEX_SMSC_INTERFACE", text)) {
        const size_t colon = text.find(':');
        if (colon == std::string::npos) {
            hsif_->select(text, text, promiscuous);
        } else {
            hsif_->select(text.substr(0, colon), text.substr(colon + 1), promiscuous);
        }
        return;
    }
    hsif_->select(enabled ? "vep" : "none", "", promiscuous);
}

void SMSC::reset(int) {
    core->resetMemory();
    hsif_->reset();
    // Must follow resetMemory, whose MMU::reset clears bits in the status byte; this order leaves
    // the byte at its default, 0x04.
    core->resetRegisters();
    core->finishReset();
    if (hsif_->isSynchronous() && !state.getValue.isUnbound() && !state.setValue.isUnbound()) {
        state.setValue(4);
        const uint64_t answer = state.getValue();
        // Zero means no address was supplied. Otherwise byte 0 is the lowest: 0x060504030201 gives
        // 01:02:03:04:05:06.
        if (answer != 0) {
            for (int k = 0; k < 6; ++k) macAddress[k] = static_cast<uint8_t>(answer >> (8 * k));
            if (macFromParameter)
                trace("Ethernet: override mac_address with %02x:%02x:%02x:%02x:%02x:%02x",
                      macAddress[0], macAddress[1], macAddress[2], macAddress[3], macAddress[4],
                      macAddress[5]);
        }
        state.setValue(1);
        state.setValue(2);
    }
    // The default table in resetRegisters leaves out 20 to 25, so the address registers get their
    // contents here, after the state exchange may have changed macAddress.
    for (uint32_t k = 0; k < 6; ++k) core->writeByte(20 + k, macAddress[k]);
    hsif_->setMACAddress(macAddress);
}

void SMSC::disconnect() { hsif_->stop(); }

void SMSC::packetArrived(PktInterface*) {
    // hsif_ is null until the constructor has stored it and once the destructor has reset it; a
    // call at such a time just raises the signal.
    if (hsif_ && hsif_->isSynchronous()) {
        receivePackets();
        return;
    }
    packetReceived.async_control.signal();
}

// Drains the interface in order until it is empty or its first frame does not fit. Also called by
// MMU commands 3 and 4, so a frame left waiting gets another try when the guest takes one off the
// receive queue.
void SMSC::receivePackets() {
    while (hsif_->hasPacket()) {
        const uint32_t length = hsif_->nextPacketLength();
        // Longer than a packet holds: it can never be taken, so it must not block the queue.
        if (length > MMU::kMaxReceiveFrame) {
            hsif_->releasePacket(hsif_->takePacket());
            continue;
        }
        if (core->canReceive(length)) {
            ReceivedFrame* frame = hsif_->takePacket();
            if (!frame) break;
            core->receive(frame->length, frame->status, frame->data);
            // Returned only now because receive copies the bytes out of the frame.
            hsif_->releasePacket(frame);
            continue;
        }
        // Looped-back frames wait in their ring for room, as a host queue's would.
        if (hsif_->frameExpiresNow()) hsif_->releasePacket(hsif_->takePacket());
        // Ends the loop in both cases, so at most one expired frame is dropped per call.
        break;
    }
    core->updateInterrupt();
}

void SMSC::trace(const char* format, ...) {
    // The controller's diagnostics are not shown.
    (void)format;
}

void SMSC::setInterrupt(bool level) {
    // An unwired interrupt line is simply not driven.
    if (intr.setValue.isUnbound()) return;
    intr.setValue(level ? tq::Signal::Set : tq::Signal::Clear);
}

void SMSC::notify(uint32_t action, uint32_t value) {
    pendingAction = action;
    runPendingAction(value);
}

void SMSC::runPendingAction(uint32_t value) {
    const uint32_t action = pendingAction;
    // Cleared before the action runs, so that a notify made from inside it would not be wiped
    // afterwards.
    pendingAction = kActionNone;
    switch (action) {
        case kActionSoftReset:
            // Resets the PHY and packet memory; the register file keeps its values.
            core->resetMemory();
            break;
        case kActionMMUCommand:
            core->startMMUCommand();
            break;
        case kActionMulticastTable: {
            uint8_t table[8];
            core->getMulticastTable(table);
            // The whole table goes over on each byte written, together with that byte.
            hsif_->setMulticastTable(table, value);
            break;
        }
        default:
            break;
    }
}

// ---- factory ----

namespace {
ksnapi::SKIVTargetInfo_t* targetRecord() {
    static ksnapi::SKIVTargetInfo_t record(0, kTargetName, "", kVersion,
                                           "SMSC 91C111 ethernet controller", "Target",
                                           SMSC::kParameterCount, false, 0);
    return &record;
}
}  // namespace

SMSC_Factory::SMSC_Factory() {
    uint8_t mac[6];
    SMSC::defaultMAC(mac);
    char text[32];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    // Shows the host-derived address as the default, in the table that all controllers in the
    // process share.
    ksnapi::copySKIVText(SMSC::parameterInfos()[1].defaultString, text);
    tq::TargetInfoEntry entry;
    entry.targetInfo = targetRecord();
    entry.parameterCount = SMSC::kParameterCount;
    entry.parameters = SMSC::parameterInfos();
    targetInfos.push_back(entry);
}

SMSC_Factory::~SMSC_Factory() = default;

tq::ComponentBase* SMSC_Factory::instantiate(const std::string& instanceName,
                                             tq::SimulationContext* context,
                                             const tq::Params& params) {
    return new SMSC(instanceName, context, params);
}

}  // namespace smsc

tq::ComponentFactory* SMSC_91C111_GetFactory() { return new smsc::SMSC_Factory; }
