#include "remote/skiv/SKIVServerCallback.h"

#include <algorithm>
#include <cstring>

namespace ksnapi {

namespace {
using M = SKIVWireMarshaller;

size_t textLength(const char* text) { return text ? std::strlen(text) : 0; }

// A reply text into a caller's buffer of `size` bytes: always terminated, cut to fit.
void copyReplyText(const std::string& text, char* out, uint32_t size) {
    if (!out || size == 0) return;
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}
}  // namespace

SKIVServerCallback::SKIVServerCallback(const SKIVWireMarshaller& marshaller, IChannel* channel,
                                       ICallSender* sender, const uint8_t* enable)
    : m_link(channel, sender), m_version(0), m_marshaller(marshaller) {
    if (enable)
        std::memcpy(m_enable, enable, kEnableCount);
    else
        std::memset(m_enable, 0, kEnableCount);
    const uint32_t version = channel ? channel->getVersion() : 0;
    if (version <= SKIVWireVersion::k7_0) m_enable[SKIV_CB_AppliInput] = 0;
    m_version = version;
}

uint32_t SKIVServerCallback::appliOpen(const char* sFileName, const char* mode) {
    if (!m_enable[SKIV_CB_AppliOpen]) return 0;
    SKIVCallbackPacket p(m_marshaller, SKIV_CB_AppliOpen, textLength(sFileName) + textLength(mode));
    M::writeTextP(p.writer(), sFileName);
    M::writeTextP(p.writer(), mode);
    const SKIVResponse reply = m_link.sendAndWait(p);
    SKIVWireReader r = replyFields(m_marshaller, reply);
    uint32_t stream = 0;
    M::readU32(r, stream);
    return r.ok() ? stream : 0;
}

void SKIVServerCallback::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                                    char* buffer) {
    if (!m_enable[SKIV_CB_AppliInput]) return;
    SKIVCallbackPacket p(m_marshaller, SKIV_CB_AppliInput, 0);
    M::writeU32(p.writer(), streamId);
    M::writeU32(p.writer(), count);
    const SKIVResponse reply = m_link.sendAndWait(p);
    SKIVWireReader r = replyFields(m_marshaller, reply);
    uint32_t n = 0;
    M::readU32(r, n);
    if (!r.ok()) return;
    if (n == 0 || n == 0xFFFFFFFF) {
        if (actualCount) *actualCount = n;
        return;
    }
    // The bytes must all have come; at most count of them reach the buffer.
    const uint8_t* bytes = r.take(n);
    if (!bytes) return;
    const uint32_t stored = buffer ? std::min(n, count) : 0;
    if (stored) std::memcpy(buffer, bytes, stored);
    if (actualCount) *actualCount = stored;
}

void SKIVServerCallback::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                                     const char* buffer) {
    if (!m_enable[SKIV_CB_AppliOutput]) return;
    SKIVCallbackPacket p(m_marshaller, SKIV_CB_AppliOutput, count);
    M::writeU32(p.writer(), streamId);
    M::writeU32(p.writer(), count);
    if (count && buffer) M::writeRaw(p.writer(), buffer, count);
    const SKIVResponse reply = m_link.sendAndWait(p);
    SKIVWireReader r = replyFields(m_marshaller, reply);
    uint32_t written = 0;
    M::readU32(r, written);
    if (actualCount) *actualCount = r.ok() ? written : 0;
}

uint32_t SKIVServerCallback::appliClose(uint32_t streamID) {
    if (!m_enable[SKIV_CB_AppliClose]) return 0;
    SKIVCallbackPacket p(m_marshaller, SKIV_CB_AppliClose, 0);
    M::writeU32(p.writer(), streamID);
    const SKIVResponse reply = m_link.sendAndWait(p);
    SKIVWireReader r = replyFields(m_marshaller, reply);
    uint32_t result = 0;
    M::readU32(r, result);
    return r.ok() ? result : 0;
}

void SKIVServerCallback::doString(const char* stringArg) {
    if (!m_enable[SKIV_CB_String]) return;
    SKIVCallbackPacket p(m_marshaller, SKIV_CB_String, textLength(stringArg));
    M::writeTextZ(p.writer(), stringArg);
    m_link.send(p);
}

void SKIVServerCallback::modeChange(uint32_t newMode, uint32_t bptNumber) {
    if (!m_enable[SKIV_CB_ModeChange]) return;
    SKIVCallbackPacket p(m_marshaller, SKIV_CB_ModeChange, 0);
    M::writeU32(p.writer(), newMode);
    M::writeU32(p.writer(), bptNumber);
    m_link.send(p);
}

void SKIVServerCallback::reset(uint32_t resetLevel) {
    if (!m_enable[SKIV_CB_Reset]) return;
    SKIVCallbackPacket p(m_marshaller, SKIV_CB_Reset, 0);
    M::writeU32(p.writer(), resetLevel);
    m_link.send(p);
}

void SKIVServerCallback::cycleTick() {
    if (!m_enable[SKIV_CB_CycleTick]) return;
    SKIVCallbackPacket p(m_marshaller, SKIV_CB_CycleTick, 0);
    m_link.send(p);
}

void SKIVServerCallback::killInterface() {
    {
        SKIVCallbackPacket p(m_marshaller, SKIV_CB_KillInterface, 0);
        m_link.send(p);
    }
    // Queued before the connection closes: the receiver sends it, then ends the connection.
    if (IChannel* c = m_link.channel()) c->disconnect();
}

uint32_t SKIVServerCallback::bypass(uint32_t commandLength, const char* command,
                                    uint32_t maxResponseLength, char* response) {
    if (m_version <= SKIVWireVersion::k2_0 || !m_enable[SKIV_CB_Bypass]) return 0;
    SKIVCallbackPacket p(m_marshaller, SKIV_CB_Bypass, commandLength);
    M::writeU32(p.writer(), commandLength);
    if (commandLength && command) M::writeRaw(p.writer(), command, commandLength);
    M::writeU32(p.writer(), maxResponseLength);
    const SKIVResponse reply = m_link.sendAndWait(p);
    SKIVWireReader r = replyFields(m_marshaller, reply);
    std::string text;
    M::readTextB(r, maxResponseLength, text);
    if (r.ok()) copyReplyText(text, response, maxResponseLength);
    return 0;
}

uint32_t SKIVServerCallback::lookupSymbol(uint32_t symbolLength, const char* symbol,
                                          uint32_t maxResponseLength, char* response) {
    if (m_version <= SKIVWireVersion::k2_0 || !m_enable[SKIV_CB_LookupSymbol]) return 0;
    SKIVCallbackPacket p(m_marshaller, SKIV_CB_LookupSymbol, symbolLength);
    M::writeU32(p.writer(), symbolLength);
    M::writeTextZ(p.writer(), symbolLength, symbol, symbolLength);
    M::writeU32(p.writer(), maxResponseLength);
    const SKIVResponse reply = m_link.sendAndWait(p);
    SKIVWireReader r = replyFields(m_marshaller, reply);
    std::string text;
    M::readTextB(r, maxResponseLength, text);
    if (!r.ok()) return 0;
    copyReplyText(text, response, maxResponseLength);
    uint32_t result = 0;
    M::readU32(r, result);
    return r.ok() ? result : 0;
}

void SKIVServerCallback::refresh(uint32_t refreshReason) {
    if (m_version < SKIVWireVersion::k7_0) {
        modeChange(SKIV_EXECMODE_Stop, 0);
        return;
    }
    if (!m_enable[SKIV_CB_Refresh]) return;
    SKIVCallbackPacket p(m_marshaller, SKIV_CB_Refresh, 0);
    M::writeU32(p.writer(), refreshReason);
    m_link.send(p);
}

void SKIVServerCallback::profileResourceAccess(const char* name, uint32_t value) {
    if (m_version < SKIVWireVersion::k7_0) return;
    SKIVCallbackPacket p(m_marshaller, SKIVCallbackPacketCode::kProfileResourceAccess,
                         textLength(name));
    M::writeTextP(p.writer(), name);
    M::writeU32From(p.writer(), SKIVWireVersion::k6_0, value);
    m_link.send(p);
}

void SKIVServerCallback::profileRegisterHazard(const SKIVRegisterHazard_t* hazard) {
    if (m_version < SKIVWireVersion::k7_0) return;
    SKIVCallbackPacket p(m_marshaller, SKIVCallbackPacketCode::kProfileRegisterHazard,
                         SKIVRegisterHazard_t::kSize);
    if (hazard)
        M::writeRaw(p.writer(), hazard->bytes, SKIVRegisterHazard_t::kSize);
    else
        p.writer().fill(0, SKIVRegisterHazard_t::kSize);
    m_link.send(p);
}

}  // namespace ksnapi
