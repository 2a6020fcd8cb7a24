/*
 * Models the inside of the ethernet chip: a banked register file, a paged packet memory with its
 * queues, and a PHY reached over a serial management line. A bus access becomes bank * 16 + offset
 * and is carried out byte by byte in readByte and writeByte, where the side effects live. Writing
 * byte 32 sends an MMU command through the controller and back; the command allocates, frees or
 * transmits packets, which the guest fills and reads through the DATA bytes. The queues drive the
 * status bits, and updateInterrupt turns these into the interrupt level. The bus methods do not
 * call it, so their caller must do so after an access.
 */
#include "models/ethernet/SMSCcore.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/EnvironmentVariables.h"
#include "models/ethernet/PktInterface.h"
#include "models/ethernet/SMSC.h"

namespace smsc {

namespace {

// Unsupported bits, each reported once per process the first time it is written as 1.
struct UnsupportedBit {
    // Register byte as bank * 16 + offset, so a word's high byte has its own index: {39, 4} is bit
    // 12 of POINTER, which starts at 38.
    uint32_t index;
    uint8_t bit;
    const char* text;
};
const UnsupportedBit kUnsupported[] = {
    {0, 7, "LAN91C111 simulation does not support TCR_LO_PAD_EN"},
    {0, 2, "LAN91C111 simulation does not support TCR_LO_FORCOL"},
    {0, 1, "LAN91C111 simulation does not support TCR_LO_LOOP"},
    {1, 7, "LAN91C111 simulation does not support TCR_HI_SWFDUP"},
    {1, 4, "LAN91C111 simulation does not support TCR_HI_STP_SQET"},
    {1, 2, "LAN91C111 simulation does not support TCR_HI_MON_CSN"},
    {1, 0, "LAN91C111 simulation does not support TCR_HI_NOCRC"},
    {4, 0, "LAN91C111 simulation does not support RCR_LO_RX_ABORT"},
    {5, 6, "LAN91C111 simulation does not support RCR_HI_FILT_CAR"},
    {5, 5, "LAN91C111 simulation does not support RCR_HI_ABORT_ENB"},
    {5, 1, "LAN91C111 simulation does not support RCR_HI_STRIP_CRC"},
    {17, 7, "LAN91C111 simulation does not support CR_HI_EPH_POWER_EN"},
    {17, 4, "LAN91C111 simulation does not support CR_HI_NO_WAIT"},
    {17, 2, "LAN91C111 simulation does not support CR_HI_GPCNTRL"},
    {17, 1, "LAN91C111 simulation does not support CR_HI_EXT_PHY"},
    {28, 7, "LAN91C111 simulation does not support CTR_LO_LE_ENABLE"},
    {28, 6, "LAN91C111 simulation does not support CTR_LO_CR_ENABLE"},
    {28, 5, "LAN91C111 simulation does not support CTR_LO_TE_ENABLE"},
    {29, 6, "LAN91C111 simulation does not support CTR_HI_RCV_BAD"},
    {39, 4, "LAN91C111 simulation does not support PTR_HI_ETEN"},
    {57, 6, "LAN91C111 simulation does not support MGMT_HI_MSK_CRS100"},
};
constexpr size_t kUnsupportedCount = sizeof kUnsupported / sizeof kUnsupported[0];
// Shared by every controller; touched on the simulation thread only.
bool unsupportedReported[kUnsupportedCount] = {};

// The unsupported bits of each register byte, so that an ordinary write costs one test.
struct UnsupportedMasks {
    UnsupportedMasks() {
        // Byte 0 lists bits 7, 2 and 1, so its mask is 0x86.
        for (const UnsupportedBit& u : kUnsupported) bits[u.index] |= uint8_t(1u << u.bit);
    }
    uint8_t bits[SMSCcore::kRegisterBytes] = {};
};
const UnsupportedMasks unsupportedMasks;

// Indexes into the register file. POINTER is a word whose high byte is 39; the others here are
// single bytes.
constexpr uint32_t kPointer = 38;
constexpr uint32_t kPnr = 34;
constexpr uint32_t kArr = 35;
constexpr uint32_t kMmuCommand = 32;
constexpr uint32_t kControlHigh = 29;
constexpr uint8_t kAutoRelease = 0x08;
// These three split the POINTER word: bit 15 picks the receive queue for reads, bit 14 advances
// the offset after an access, and the low 11 bits hold the offset, 0 to 2047.
constexpr uint16_t kPointerRcv = 0x8000;
constexpr uint16_t kPointerAutoIncrement = 0x4000;
constexpr uint16_t kPointerOffset = 0x07FF;

// The dump stream, chosen once per process by the first packet memory made.
std::FILE* dumpStream = nullptr;
bool dumpChosen = false;
uint32_t dumpSequence = 0;

// Dumping stays off when the variable is not set. The value "stderr" picks that stream, any other
// picks stdout, and the flag keeps later controllers from asking again.
void openDumpStream() {
    if (dumpChosen) return;
    dumpChosen = true;
    std::string value;
    if (!QNEnvironmentVariables::try_get_env("TARVEX_SMSC_DUMP", value)) return;
    dumpStream = value == "stderr" ? stderr : stdout;
}

}  // namespace

// ---- FIFO ----

void PacketFIFO::reset() {
    std::memset(entries, 0xCC, sizeof entries);
    readIndex = writeIndex = count = 0;
}

// Does not test for room, so callers check full() first; otherwise the oldest entry would be
// overwritten while count still grew.
void PacketFIFO::push(uint32_t packet) {
    entries[writeIndex] = packet;
    ++count;
    writeIndex = (writeIndex + 1) % kSize;
}

// Callers check empty() first, since count would drop below zero here.
void PacketFIFO::pop() {
    readIndex = (readIndex + 1) % kSize;
    --count;
}

// ---- packet memory ----

MMU::MMU(SMSC* controller, SMSCcore* core, uint32_t size) : controller(controller), core(core) {
    // Rounds up to whole packets. With 2048-byte packets, 9000 becomes 10240.
    memorySize = (size + kPacketBytes - 1) / kPacketBytes * kPacketBytes;
    pageCount = memorySize / kPageBytes;
    pageLinks.assign(pageCount, kNone);
    memory.assign(memorySize, 0);
    // One full packet buffer per packet number, in which transmit joins scattered pages into the
    // contiguous frame that send takes.
    staging.assign(size_t(kPackets) * kPacketBytes, 0);
    for (auto& link : packetLinks) link = kNone;
    for (auto& packet : packetPages)
        for (auto& page : packet) page = kNone;
    openDumpStream();
}

MMU::~MMU() = default;

// Chains all pages and all packet numbers into two free lists, each entry linking to the next and
// the last to kNone. Afterwards no packet owns a page and the three queues are empty. Packets the
// guest still held are gone, so their numbers count as unallocated.
void MMU::reset() {
    std::memset(memory.data(), 0xCC, memory.size());
    freePages = pageCount;
    for (uint32_t i = 0; i < pageCount; ++i) pageLinks[i] = i + 1 < pageCount ? i + 1 : kNone;
    freePageHead = pageCount ? 0 : kNone;
    for (uint32_t i = 0; i < kPackets; ++i) packetLinks[i] = i + 1 < kPackets ? i + 1 : kNone;
    freePacketHead = 0;
    for (auto& packet : packetPages)
        for (auto& page : packet) page = kNone;
    pendingTransmit.reset();
    transmitDone.reset();
    receiveQueue.reset();
    busy = false;
    // Changes the stored status bits but not the interrupt line, which follows at the next
    // updateInterrupt.
    core->clearStatusBits(RCV_INT | TX_INT | TX_EMPTY_INT | ALLOC_INT | RX_OVRN_INT);
}

void MMU::startCommand() {
    // The command sits in the top three bits: 0xC0 >> 5 is 6, transmit. Code 0 does nothing.
    const uint32_t code = core->raw(kMmuCommand) >> 5;
    if (code == 0) return;
    // Drops the bit of an earlier allocation, so that it cannot be taken for the answer to this
    // one.
    if (code == 1) core->clearStatusBits(ALLOC_INT);
    busy = true;
    pendingCommand = code;
    // The controller calls executeMMUCommand on the core within this same call, so busy and
    // pendingCommand must be set before it.
    controller->completeMMUCommand();
}

// Carries out the stored code: 1 allocates, 2 resets, 3 takes the first frame off the receive
// queue, 4 also frees it, 5 frees the packet in PNR, 6 sends that packet, and 7 empties both
// transmit queues.
void MMU::executeCommand() {
    busy = false;
    switch (pendingCommand) {
        case 1: {
            // A transmit packet always gets the full eight pages.
            if (freePages >= kPacketPages && freePacketHead < kPackets) {
                core->setRaw(kArr, static_cast<uint8_t>(allocatePages(kPacketPages)));
            } else {
                // Bit 7 marks a failed allocation; a real packet number fits in the bits below it.
                core->setRaw(kArr, 0x80);
            }
            core->setStatusBits(ALLOC_INT);
            break;
        }
        case 2:
            reset();
            break;
        case 3:
            if (!receiveQueue.empty()) {
                // The frame leaves the queue but keeps its pages until the guest frees it with
                // command 5.
                receiveQueue.pop();
                controller->receivePackets();
            }
            break;
        case 4:
            if (!receiveQueue.empty()) {
                // The number has to be read before the pop, which moves the queue on to the next
                // frame.
                const uint32_t packet = receiveQueue.front();
                receiveQueue.pop();
                release(packet);
                controller->receivePackets();
            }
            break;
        case 5:
            // Packet numbers have six bits. Freeing one that owns no pages does nothing.
            release(core->raw(kPnr) & 0x3F);
            break;
        case 6: {
            const uint32_t packet = core->raw(kPnr) & 0x3F;
            // With TXENA off the packet waits in pendingTransmit until a write to byte 0 turns the
            // bit on.
            if (core->raw(0) & 0x01) {
                transmit(packet);
            } else {
                queueTransmit(packet);
            }
            break;
        }
        case 7:
            // Forgets the numbers only: the packets in these queues keep their pages.
            transmitDone.reset();
            pendingTransmit.reset();
            updateInterruptBits();
            break;
        default:
            break;
    }
}

// Takes the first free packet number and then pages from the free list. It checks nothing, so the
// caller must know that a number and count pages are free and that count is not above
// kPacketPages.
uint32_t MMU::allocatePages(uint32_t count) {
    const uint32_t packet = freePacketHead;
    freePacketHead = packetLinks[packet];
    packetLinks[packet] = kNone;
    for (uint32_t i = 0; i < count && i < kPacketPages; ++i) {
        const uint32_t page = freePageHead;
        freePageHead = pageLinks[page];
        pageLinks[page] = kNone;
        packetPages[packet][i] = page;
    }
    freePages -= count;
    return packet;
}

// The first page slot tells whether a packet is allocated. Testing it makes a second release
// harmless; without the test the number would enter the free list twice and could be given to two
// owners.
void MMU::release(uint32_t packet) {
    if (packet >= kPackets || !isPage(packetPages[packet][0])) return;
    for (uint32_t i = 0; i < kPacketPages && isPage(packetPages[packet][i]); ++i) {
        const uint32_t page = packetPages[packet][i];
        // Pages go back at the head, so the page freed last is the next one allocated.
        pageLinks[page] = freePageHead;
        freePageHead = page;
        ++freePages;
        packetPages[packet][i] = kNone;
    }
    packetLinks[packet] = freePacketHead;
    freePacketHead = packet;
}

// Rounds the frame plus 6 bytes of framing up to 256-byte pages and adds the reserve: 64 bytes
// need 1 page, so 9 must be free. receive may use one page less but never more, so allocatePages
// cannot run short after a true result. The 64-bit sum keeps a huge length from wrapping.
bool MMU::canReceive(uint32_t length) const {
    // The last eight free pages stay for a transmit allocation.
    return (uint64_t(length) + 261) / 256 + kPacketPages <= freePages && freePacketHead < kPackets;
}

// Maps a packet offset to memory through the page table: with 256-byte pages, offset 300 is byte
// 44 of the page in slot 1. Returns null outside the packet or where no page is allocated.
uint8_t* MMU::byteAt(uint32_t packet, uint32_t offset) {
    if (packet >= kPackets || offset >= kPacketBytes) return nullptr;
    const uint32_t page = packetPages[packet][offset / kPageBytes];
    if (!isPage(page)) return nullptr;
    return &memory[size_t(page) * kPageBytes + offset % kPageBytes];
}

void MMU::receive(uint32_t length, uint16_t status, const uint8_t* frame) {
    // The intake never hands over more than a packet holds; a longer frame is cut, not spilled.
    if (length > kMaxReceiveFrame) length = kMaxReceiveFrame;
    // Counts 4 header bytes, the data and the ending, and is always even: lengths 60 and 61 both
    // give 66.
    const uint32_t count = (length + 6) & ~1u;
    const uint32_t pages = (count + kPageBytes - 1) / kPageBytes;
    // Relies on the caller having asked canReceive first.
    const uint32_t packet = allocatePages(pages);
    auto put = [&](uint32_t offset, uint8_t value) {
        if (uint8_t* at = byteAt(packet, offset)) *at = value;
    };
    // Bit 12 of the status word tells the guest that the frame has an odd length.
    const uint16_t word = static_cast<uint16_t>(status | ((length & 1) ? 0x1000 : 0));
    put(0, static_cast<uint8_t>(word));
    put(1, static_cast<uint8_t>(word >> 8));
    put(2, static_cast<uint8_t>(count));
    put(3, static_cast<uint8_t>(count >> 8));
    for (uint32_t done = 0; done < length;) {
        const uint32_t offset = 4 + done;
        uint8_t* at = byteAt(packet, offset);
        if (!at) break;
        // Neighbouring offsets may lie in unrelated pages, so each copy stops at a page end. The
        // first page also holds the 4-byte header: 600 bytes are copied as 252, 256 and 92.
        const uint32_t room = kPageBytes - offset % kPageBytes;
        const uint32_t n = length - done < room ? length - done : room;
        std::memcpy(at, frame + done, n);
        done += n;
    }
    // An odd frame shares its last word with the control byte, whose 0x20 bit says so; an even one
    // ends with a filler byte and then the control byte. transmit tests the same bit.
    if (length & 1) {
        put(length + 4, 0x60);
    } else {
        put(length + 4, 0x00);
        put(length + 5, 0x40);
    }
    if (dumpStream) dump("Recv Packet", frame, length);
    if (receiveQueue.full()) {
        controller->trace("MMU: RxFIFO full. Packet lost");
    } else {
        receiveQueue.push(packet);
    }
    core->setStatusBits(RCV_INT);
}

// Gathers the packet's pages in the staging buffer, works out the frame length and sends it.
// Unless the packet is accepted and freed automatically, its number goes to transmitDone with
// TX_INT set, so a malformed packet is reported as finished too.
void MMU::transmit(uint32_t packet) {
    bool complete = true;
    if (!isPage(packetPages[packet][0])) {
        controller->trace("MMU: Invalid Tx Packet #x%X", packet);
    } else {
        uint8_t* buffer = &staging[size_t(packet) * kPacketBytes];
        std::memset(buffer, 0xAA, kPacketBytes);
        // The guest's byte count, at offsets 2 and 3 of the first page. Masked to 11 bits it is at
        // most 2047, which keeps the copy within eight 256-byte pages.
        const uint32_t count = (memory[size_t(packetPages[packet][0]) * kPageBytes + 2] |
                                (memory[size_t(packetPages[packet][0]) * kPageBytes + 3] << 8)) &
                               0x7FF;
        bool valid = true;
        for (uint32_t i = 0; i < (count + kPageBytes - 1) / kPageBytes; ++i) {
            const uint32_t page = packetPages[packet][i];
            // The count claims more pages than the packet owns, as can happen with a short
            // received packet.
            if (!isPage(page)) {
                valid = false;
                break;
            }
            std::memcpy(buffer + i * kPageBytes, &memory[size_t(page) * kPageBytes], kPageBytes);
        }
        int32_t length = -1;
        // Takes off the 4-byte header and the ending, 1 byte for an odd frame and 2 for an even
        // one: count 66 gives 61 or 60. A count too small for both comes out negative and is
        // refused.
        if (valid && count != 0) length = int32_t(count) - 4 - ((buffer[count - 1] & 0x20) ? 1 : 2);
        if (!valid || length < 0) {
            controller->trace("MMU: Invalid Tx Packet #x%X len x%X", packet, count);
        } else {
            const bool accepted = controller->hsif().send(buffer + 4, uint32_t(length));
            const bool autoRelease = (core->raw(kControlHigh) & kAutoRelease) != 0;
            if (dumpStream) dump("Send Packet", buffer + 4, uint32_t(length));
            // Freed without an interrupt. A frame the interface did not accept keeps its pages and
            // is reported below.
            if (autoRelease && accepted) {
                release(packet);
                complete = false;
            }
        }
    }
    if (!complete) return;
    if (transmitDone.full()) {
        controller->trace("MMU: TxFIFO is full");
    } else {
        transmitDone.push(packet);
    }
    core->setStatusBits(TX_INT);
    core->clearStatusBits(TX_EMPTY_INT);
}

void MMU::queueTransmit(uint32_t packet) {
    if (pendingTransmit.full()) {
        controller->trace("MMU: FIFO for pending Tx is full");
        return;
    }
    pendingTransmit.push(packet);
}

// Sends waiting packets in the order they were queued. Called while the stored TXENA bit is still
// 0, so transmit must not depend on that bit.
void MMU::transmitPending() {
    while (!pendingTransmit.empty()) {
        const uint32_t packet = pendingTransmit.front();
        pendingTransmit.pop();
        transmit(packet);
    }
}

// Removes one finished packet number for each acknowledgement. The packet keeps its pages, so the
// guest still has to free it.
void MMU::acknowledgeTransmit() {
    if (transmitDone.empty()) return;
    transmitDone.pop();
    if (transmitDone.empty()) core->setStatusBits(TX_EMPTY_INT);
}

// RCV_INT and TX_EMPTY_INT follow the queues on each call, whatever was stored before. TX_INT is
// different: transmit sets it, and here it is only taken away once transmitDone is empty.
void MMU::updateInterruptBits() {
    if (receiveQueue.empty()) {
        core->clearStatusBits(RCV_INT);
    } else {
        core->setStatusBits(RCV_INT);
    }
    if (transmitDone.empty()) {
        core->setStatusBits(TX_EMPTY_INT);
        core->clearStatusBits(TX_INT);
    } else {
        core->clearStatusBits(TX_EMPTY_INT);
    }
}

uint8_t MMU::transmitFifoHead() const {
    // Bit 7 means empty; otherwise the byte is the number of the oldest entry, which stays queued.
    return transmitDone.empty() ? 0x80 : static_cast<uint8_t>(transmitDone.front());
}

uint8_t MMU::receiveFifoHead() const {
    return receiveQueue.empty() ? 0x80 : static_cast<uint8_t>(receiveQueue.front());
}

// Reads the packet byte that POINTER selects, from the oldest received frame or from the packet in
// PNR. A failed read returns 0, clears the latch and leaves POINTER where it was.
uint8_t MMU::readData() {
    const uint16_t pointer = core->raw16(kPointer);
    uint32_t packet;
    if (pointer & kPointerRcv) {
        if (receiveQueue.empty()) {
            dataLatch = 0;
            return 0;
        }
        packet = receiveQueue.front();
    } else {
        packet = core->raw(kPnr) & 0x3F;
    }
    const uint32_t offset = pointer & kPointerOffset;
    if (!isPage(packetPages[packet][0])) {
        controller->trace("MMU: DataRead on unalloc packet x%X", packet);
        dataLatch = 0;
        return 0;
    }
    const uint8_t* at = byteAt(packet, offset);
    if (!at) {
        controller->trace("MMU: DataRead beyond end of packet x%X (point x%X)", packet, pointer);
        dataLatch = 0;
        return 0;
    }
    const uint8_t value = *at;
    // Only the offset moves and the flags stay, so it wraps inside the packet: 0xC7FF becomes
    // 0xC000.
    if (pointer & kPointerAutoIncrement)
        core->setRaw16(kPointer, static_cast<uint16_t>((pointer & ~kPointerOffset) |
                                                       ((offset + 1) & kPointerOffset)));
    // Kept so that debugByte can show DATA without moving POINTER.
    dataLatch = value;
    return value;
}

// Writes go to the packet in PNR whether or not the receive bit is set in POINTER. A write with no
// page behind it is dropped without advancing, and the read latch is left alone.
void MMU::writeData(uint8_t value) {
    const uint16_t pointer = core->raw16(kPointer);
    const uint32_t packet = core->raw(kPnr) & 0x3F;
    const uint32_t offset = pointer & kPointerOffset;
    if (!isPage(packetPages[packet][0])) {
        controller->trace("MMU: DataWrite on unalloc packet x%X", packet);
        return;
    }
    uint8_t* at = byteAt(packet, offset);
    if (!at) {
        controller->trace("MMU: DataWrite beyond end of packet x%X (pointer x%X)", packet, pointer);
        return;
    }
    *at = value;
    if (pointer & kPointerAutoIncrement)
        core->setRaw16(kPointer, static_cast<uint16_t>((pointer & ~kPointerOffset) |
                                                       ((offset + 1) & kPointerOffset)));
}

// Takes a plain memory address, not a packet offset; past the end it gives the filler 0xBD.
uint8_t MMU::peek(uint32_t address) const { return address < memorySize ? memory[address] : 0xBD; }

// Checks, without changing anything, that each packet number is either free or owns a page, and
// that free and owned pages add up to pageCount.
bool MMU::selfCheck() const {
    uint32_t freePackets = 0;
    // The step limit ends the walk if the list loops; it has then counted kPackets + 1 entries,
    // and the comparison below fails.
    for (uint32_t p = freePacketHead, steps = 0; p < kPackets && steps <= kPackets;
         p = packetLinks[p], ++steps) {
        if (isPage(packetPages[p][0])) {
            controller->trace("MMU: SelfCheck FAILED: Find used page in free packet list");
            return false;
        }
        ++freePackets;
    }
    uint32_t usedPackets = 0, usedPages = 0;
    for (uint32_t p = 0; p < kPackets; ++p) {
        if (!isPage(packetPages[p][0])) continue;
        ++usedPackets;
        for (uint32_t i = 0; i < kPacketPages && isPage(packetPages[p][i]); ++i) ++usedPages;
    }
    if (freePackets + usedPackets != kPackets) {
        controller->trace("MMU: SelfCheck FAILED: Packet Count inconsistent");
        return false;
    }
    uint32_t listed = 0;
    // Limited in the same way, so a looped list ends one above pageCount and cannot match
    // freePages.
    for (uint32_t page = freePageHead; isPage(page) && listed <= pageCount; page = pageLinks[page])
        ++listed;
    if (listed != freePages || freePages + usedPages != pageCount) {
        controller->trace("MMU: SelfCheck FAILED: Page Count inconsistent");
        return false;
    }
    return true;
}

// Writes a numbered header and rows of 16 bytes with their offset. dumpStream must not be null,
// which both callers test.
void MMU::dump(const char* label, const uint8_t* frame, uint32_t length) {
    std::fprintf(dumpStream, "\n#%06u %s len=%04u\n", ++dumpSequence, label, length);
    for (uint32_t i = 0; i < length; ++i) {
        if (i % 16 == 0) std::fprintf(dumpStream, i == 0 ? "%04x " : "\n%04x ", i);
        std::fprintf(dumpStream, " %02x", frame[i]);
    }
    std::fputs("\n", dumpStream);
    std::fflush(dumpStream);
}

// ---- PHY ----

namespace {
// Indexed by PHY register number. Entries 21 to 31 are not given and therefore start at 0.
const uint16_t kPhyReset[32] = {0x3000, 0x782D, 0x0016, 0xF840, 0x01E1, 0,      0,
                                0,      0,      0,      0,      0,      0,      0,
                                0,      0,      0x0022, 0xFF00, 0x0080, 0xFFC0, 0x00A0};
}  // namespace

PHY::PHY(SMSCcore* core) : core(core) { std::memcpy(registers, kPhyReset, sizeof registers); }

void PHY::reset() {
    mdi = 0;
    lastManagement = 0;
    std::memcpy(registers, kPhyReset, sizeof registers);
    bitCount = 32;
    frameState = 0;
}

// Bit 2 is the clock and bit 0 the data to the PHY. A bit counts when the clock goes from 0 to 1,
// so writing 0x01 and then 0x05 sends a single 1.
void PHY::writeManagement(uint8_t value) {
    const bool rising = (value & 0x04) && !(lastManagement & 0x04);
    lastManagement = value;
    if (rising) clockBit(value & 0x01);
}

// Decodes a management frame one bit per call: preamble (0), start (1, 2), operation (3, 4), PHY
// address (5), register number (6), turnaround (7, 8) and 16 data bits (9). Numbers and data
// arrive highest bit first.
void PHY::clockBit(uint32_t bit) {
    switch (frameState) {
        case 0:
            if (bit) {
                // Needs 32 ones in a row; a zero before that starts the count again.
                if (--bitCount == 0) frameState = 1;
            } else {
                bitCount = 32;
            }
            break;
        case 1:
            if (!bit) frameState = 2;
            break;
        case 2:
            if (bit) frameState = 3;
            break;
        case 3:
            // A read is sent as 1, 0 and a write as 0, 1, so the first bit alone marks a read and
            // the second a write.
            readOp = bit != 0;
            frameState = 4;
            break;
        case 4:
            writeOp = bit != 0;
            shiftIn = 0;
            bitCount = 5;
            frameState = 5;
            break;
        case 5:
            shiftIn = static_cast<uint16_t>(shiftIn * 2 + bit);
            if (--bitCount == 0) {
                if (shiftIn & 0x1F) {
                    // Only PHY address 0 answers.
                    frameState = 0;
                    bitCount = 32;
                } else {
                    registerAddress = 0;
                    bitCount = 5;
                    frameState = 6;
                }
            }
            break;
        case 6:
            registerAddress = static_cast<uint8_t>(registerAddress * 2 + bit);
            if (--bitCount == 0) frameState = 7;
            break;
        case 7:
            if (readOp) mdi = 0;
            frameState = 8;
            break;
        case 8:
            bitCount = 16;
            frameState = 9;
            if (readOp) {
                shiftOut = registers[registerAddress & 31];
                // The guest sees the PHY's output as bit 1. Bit 15 is put out already here, so
                // state 9 has only the other fifteen to supply.
                mdi = (shiftOut & 0x8000) ? 0x02 : 0;
            }
            break;
        case 9: {
            const int32_t c = --bitCount;
            // The first pass has c = 15 and puts out bit 14; when c reaches 0 the word is done and
            // the line goes to 0.
            if (readOp) mdi = c > 0 ? static_cast<uint8_t>(((shiftOut >> (c - 1)) & 1) << 1) : 0;
            if (writeOp) shiftIn = static_cast<uint16_t>(shiftIn * 2 + bit);
            if (c == 0) {
                // The register changes with the sixteenth bit, so a write broken off earlier has
                // no effect. The next frame needs a full preamble again.
                if (writeOp) writeRegister(registerAddress & 31, shiftIn);
                frameState = 0;
                bitCount = 32;
            }
            break;
        }
        default:
            frameState = 0;
            bitCount = 32;
            break;
    }
}

void PHY::writeRegister(uint32_t reg, uint16_t value) {
    reg &= 31;
    if (reg != 0) {
        registers[reg] = value;
        return;
    }
    const uint16_t before = registers[0];
    // The reset bit reads back 0 and resets nothing.
    registers[0] = value & 0x7FFF;
    // Only a change of bit 14 matters here: from 0x3000, writing 0x7000 makes the call and writing
    // 0x1000 does not.
    if ((before ^ registers[0]) & 0x4000) core->updateLoopback();
}

// ---- register file ----

SMSCcore::SMSCcore(SMSC* controller, uint32_t memorySize)
    : controller(controller),
      memory(std::make_unique<MMU>(controller, this, memorySize)),
      phy(std::make_unique<PHY>(this)) {}

SMSCcore::~SMSCcore() = default;

// Many bytes are computed instead of stored, and some reads act: the DATA bytes 40 to 43 can
// advance POINTER, and the status byte is brought up to date first.
uint8_t SMSCcore::readByte(uint32_t index) {
    switch (index) {
        case 8:
            return memory->memorySizeUnits();
        case 9:
            return memory->freeMemoryUnits();
        case 14:
        case 30:
        case 46:
        case 62:
            return registers[kBank];
        case 15:
        case 31:
        case 47:
        case 59:
        case 63:
            // Fixed high byte of the bank select word, so with bank 2 selected it reads 0x3302;
            // REVISION shares it and reads 0x3391.
            return 0x33;
        case 32:
            // Bit 0 reports whether a command is running, whatever the guest wrote there.
            return static_cast<uint8_t>((registers[32] & 0xFE) | (memory->isBusy() ? 1 : 0));
        case 36:
            return memory->transmitFifoHead();
        case 37:
            return memory->receiveFifoHead();
        case 39:
            // Bit 11 of POINTER reads as 0 even if it was written as 1.
            return registers[39] & 0xF7;
        case 40:
        case 41:
        case 42:
        case 43:
            return memory->readData();
        case kInterruptStatus:
            memory->updateInterruptBits();
            return registers[kInterruptStatus];
        case 56:
            return phy->readManagement();
        case 58:
            return 0x91;
        default:
            return index < kRegisterBytes ? registers[index] : 0;
    }
}

void SMSCcore::traceOnce(uint32_t index, uint8_t value) {
    // Expects an index below kRegisterBytes, which writeByte has checked before the call.
    if (!(unsupportedMasks.bits[index] & value)) return;
    for (size_t i = 0; i < kUnsupportedCount; ++i) {
        const UnsupportedBit& u = kUnsupported[i];
        if (u.index != index || !(value & (1u << u.bit)) || unsupportedReported[i]) continue;
        unsupportedReported[i] = true;
        controller->trace("%s", u.text);
    }
}

void SMSCcore::writeByte(uint32_t index, uint8_t value) {
    if (index >= kRegisterBytes) return;
    traceOnce(index, value);
    // The old value lets the cases below act on edges and changes instead of on every write.
    const uint8_t before = registers[index];
    switch (index) {
        case 0:
            // Only the 0-to-1 edge of TXENA sends what waits, before the byte is stored.
            if ((value & 0x01) && !(before & 0x01)) memory->transmitPending();
            registers[0] = value;
            break;
        case 1:
            // Stored first, because updateLoopback reads this register.
            registers[1] = value;
            if ((before ^ value) & 0x20) updateLoopback();
            if ((before ^ value) & 0x08) controller->hsif().setFullDuplex((value & 0x08) != 0);
            break;
        case 2:
        case 6:
        case 8:
        case 15:
        case 31:
        case 35:
        case 36:
        case 37:
        case 47:
        case 58:
        case 59:
        case 63:
            // Writes to these bytes are dropped: they read back as computed values, fixed values
            // or results the model itself sets.
            break;
        case 4:
            // The interface hears of changes only. Its first argument is true while bit 1 is
            // clear, so writing 0x02 passes false.
            if ((before ^ value) & 0x02)
                controller->hsif().setAddressFilter(!(value & 0x02), value);
            if ((before ^ value) & 0x04) controller->hsif().setAllMulticast((value & 0x04) != 0);
            registers[4] = value;
            break;
        case 5:
            // Acts when bit 7 goes from 0 to 1; holding it at 1 does not reset again.
            if ((value & 0x80) && !(before & 0x80))
                controller->notify(SMSC::kActionSoftReset, value);
            if ((before ^ value) & 0x01) controller->hsif().setReceiveEnable((value & 0x01) != 0);
            registers[5] = value;
            break;
        case 14:
        case 30:
        case 46:
        case 62:
            // All four bank offsets land in this one byte, so the selection can be changed from
            // any bank.
            registers[kBank] = value;
            break;
        case 28: {
            // The low two bits are requests and read back as 0: writing 0x12 stores 0x10 and gives
            // op 2.
            registers[28] = value & 0xFC;
            const uint8_t op = value & 0x03;
            if (op == 1 || op == 2) {
                controller->trace("EEPROM op x%X", value);
                // No EEPROM is fitted: nothing is reloaded or stored.
                if (controller->eepromPresent()) controller->completeEepromRequest();
            }
            break;
        }
        case kMmuCommand:
            // Stored before the notification, because startCommand takes its code from this
            // register.
            registers[kMmuCommand] = value;
            controller->notify(SMSC::kActionMMUCommand, value);
            break;
        case 40:
        case 41:
        case 42:
        case 43:
            // A wider write comes here once per byte, lowest first, so auto-increment lays the
            // bytes out in packet order.
            memory->writeData(value);
            break;
        case kInterruptStatus:
            // The FIFO pop comes first, so a TX_EMPTY_INT it sets is cleared again when written.
            if ((value & TX_INT) && (registers[kInterruptStatus] & TX_INT))
                memory->acknowledgeTransmit();
            // Writing 1 clears a bit, but 0xD6 leaves out bits 0, 3 and 5, which a write here
            // cannot clear.
            registers[kInterruptStatus] &= static_cast<uint8_t>(~(value & 0xD6));
            break;
        case 48:
        case 49:
        case 50:
        case 51:
        case 52:
        case 53:
        case 54:
        case 55:
            // Must be stored first: the notification reads the whole table back from the
            // registers.
            registers[index] = value;
            controller->notify(SMSC::kActionMulticastTable, value);
            break;
        case 56:
            phy->writeManagement(value);
            break;
        default:
            registers[index] = value;
            break;
    }
}

// The low byte goes first. A word of 0x0302 written at 44 therefore acknowledges 0x02 before 0x03
// becomes the interrupt mask.
void SMSCcore::write16(uint32_t index, uint32_t value) {
    if (index == 58) return;  // REVISION
    writeByte(index, static_cast<uint8_t>(value));
    writeByte(index + 1, static_cast<uint8_t>(value >> 8));
}

bool SMSCcore::busRead(uint32_t offset, uint32_t& value, uint32_t size, bool debug) {
    // Succeeds without setting value, so the caller's initial value is what gets read.
    if (offset == 0x50) return true;
    if (offset >= 16 || (size != 1 && size != 2 && size != 4)) return false;
    const uint32_t base = bank() * 16 + offset;
    uint32_t result = 0;
    // Lowest byte first, so a 4-byte read of DATA returns four packet bytes in order when
    // auto-increment is on.
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t index = base + i;
        // Past the last bank there is nothing.
        const uint8_t byte = index >= kRegisterBytes ? 0
                             : debug                 ? debugByte(index)
                                                     : readByte(index);
        result |= uint32_t(byte) << (8 * i);
    }
    value = result;
    return true;
}

bool SMSCcore::busWrite(uint32_t offset, uint32_t value, uint32_t size) {
    if (offset >= 16) return false;
    // The size is checked in debugWrite, so an unsupported one is refused before anything is
    // written.
    return debugWrite(bank() * 16 + offset, value, size);
}

uint8_t SMSCcore::debugByte(uint32_t index) {
    if (index >= kRegisterBytes) return 0;
    // Reading DATA the normal way could move POINTER under the guest, so the last byte read is
    // shown instead.
    if (index >= 40 && index <= 43) return memory->dataLatchValue();
    return readByte(index);
}

bool SMSCcore::debugRead(uint32_t index, uint32_t& value, uint32_t size) {
    if (size != 1 && size != 2 && size != 4) return false;
    uint32_t result = 0;
    for (uint32_t i = 0; i < size; ++i) result |= uint32_t(debugByte(index + i)) << (8 * i);
    value = result;
    return true;
}

// Takes an absolute index and has the full side effects of a guest write: busWrite uses it too.
bool SMSCcore::debugWrite(uint32_t index, uint32_t value, uint32_t size) {
    switch (size) {
        case 1:
            writeByte(index, static_cast<uint8_t>(value));
            return true;
        case 2:
            write16(index, value);
            return true;
        case 4:
            // At offset 12 the bank select is in the upper half, so 0x00020000 selects bank 2; the
            // lower half is not written.
            if (index % 16 == 12) {
                // The bank select alone, from bits 23 to 16.
                writeByte(kBank, static_cast<uint8_t>(value >> 16));
            } else {
                // The lower half goes first: at 32, the command runs before the same write changes
                // PNR at 34.
                write16(index, value & 0xFFFF);
                write16(index + 2, value >> 16);
            }
            return true;
        default:
            return false;
    }
}

// The line is active while a status bit is set together with its mask bit: status 0x04 with mask
// 0x05 raises it. The controller is called only when the level changes.
void SMSCcore::updateInterrupt() {
    memory->updateInterruptBits();
    const bool level = (registers[kInterruptStatus] & registers[45]) != 0;
    if (level == interruptLevel) return;
    interruptLevel = level;
    controller->setInterrupt(level);
}

void SMSCcore::resetRegisters() {
    static const struct {
        uint32_t index;
        uint8_t value;
    } kDefaults[] = {
        {0, 0x00},  {1, 0x00},  {2, 0x00},  {3, 0x00},  {4, 0x00},  {5, 0x00},  {6, 0x00},
        {7, 0x00},  {10, 0x00}, {11, 0x00}, {14, 0x00}, {16, 0xB1}, {17, 0xA0}, {18, 0x00},
        {19, 0x18}, {26, 0x00}, {27, 0x00}, {28, 0x10}, {29, 0x12}, {32, 0x00}, {33, 0x00},
        {34, 0x00}, {35, 0x80}, {38, 0x00}, {39, 0x00}, {44, 0x04}, {45, 0x00}, {48, 0x00},
        {49, 0x00}, {50, 0x00}, {51, 0x00}, {52, 0x00}, {53, 0x00}, {54, 0x00}, {55, 0x00},
        {57, 0x33}, {60, 0x1F}, {61, 0x00},
    };
    // Stored directly, without the effects in writeByte: the host interface is not told, so
    // SMSC::reset resets it separately. Registers missing from the table keep their contents.
    for (const auto& d : kDefaults) registers[d.index] = d.value;
}

void SMSCcore::finishReset() {
    interruptLevel = false;
    // Driven low whatever the earlier level was, to match interruptLevel; a later updateInterrupt
    // can then raise it again.
    controller->setInterrupt(false);
    writeByte(18, 0x00);
    writeByte(19, 0x18);
    writeByte(kBank, 0);
}

// Used by the full reset and by the soft reset bit. The PHY goes first, so that the loopback
// decision uses its new state.
void SMSCcore::resetMemory() {
    phy->reset();
    // A PHY loopback ends with the PHY's reset; EPH_LOOP keeps its own.
    updateLoopback();
    memory->reset();
}

void SMSCcore::getMulticastTable(uint8_t out[8]) const { std::memcpy(out, registers + 48, 8); }

void SMSCcore::updateLoopback() {
    // Either source is enough, so loopback ends only when both the register bit and the PHY have
    // it off.
    controller->hsif().setLoopback((registers[1] & 0x20) != 0 || phy->loopback());
}

}  // namespace smsc
