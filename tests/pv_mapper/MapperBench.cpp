/*
 * Drives accesses through real channels and answers them at the far end. A requester fills its one
 * transaction record and sends it down the read or write channel; the endpoint's port callback
 * narrows that channel to a page and forwards the request to its own end handler, which completes
 * the transaction. Record and channels are reused from access to access, so the per-access fields
 * are set again each time.
 */
#include "tests/pv_mapper/MapperBench.h"

#include <cstring>

namespace pvmapper {

// Registers this object's address with the event class, so the log must not be moved while the
// source can still emit.
TraceLog::TraceLog(tq::EventSourceBase& source, uint32_t fieldMask) {
    source.MakeEventClass(fieldMask)->AddCallback(&TraceLog::callback, this);
}

void TraceLog::callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record) {
    // The bytes are copied, so the log does not depend on the record after the callback returns.
    static_cast<TraceLog*>(self)->records.emplace_back(record, record + c->GetRecordSize());
}

Endpoint::Endpoint(uint8_t fillByte) : fill(fillByte) {
    port.doReadAccess.bindMember<&Endpoint::readAccess>(this);
    port.doWriteAccess.bindMember<&Endpoint::writeAccess>(this);
}

template <class Access>
void Endpoint::End<Access>::handle(pv::Tx_Result& out, pv::DownstreamRequest<Access>* request) {
    pv::TransactionRecord* t = request->transaction;
    Endpoint* e = owner;
    (Access::isRead ? e->reads : e->writes)++;
    e->lastAddress = request->address;
    e->lastOperation = t->operation;
    e->lastAccessFlags = t->accessFlags;
    if (Access::isRead && t->data) std::memset(t->data, e->fill, t->beats * t->width());
    // The grant is the 4 KiB page around the address: 0x12345 gives 0x12000 to 0x12FFF, matching
    // the size of `memory`.
    if (e->grant && t->grantRequested) {
        const uint64_t page = request->address & ~uint64_t(0xFFF);
        t->grantRange = tq::range_t<uint64_t>(page, page + 0xFFF);
        t->readHostPointer = e->memory;
        t->writeHostPointer = e->memory;
    }
    // The hook sees the data and the grant already filled in, but responses and `beatsDone` are
    // written afterwards and override anything it sets there.
    if (e->during) e->during(t);
    if (t->beatResponses) std::memset(t->beatResponses, uint8_t(pv::Tx_Result::OK), t->beats);
    t->beatsDone = t->beats;
    out = pv::Tx_Result::OK;
}

template <class Access>
pv::Tx_Result Endpoint::serve(pv::DownstreamRequest<Access>* request, End<Access>& end) {
    request->channel->restrictToPage(request->address);
    pv::Tx_Result out = pv::Tx_Result::Undefined;
    request->forwardToPath(out, &end);
    return out;
}

pv::Tx_Result Endpoint::readAccess(pv::DownstreamRequest<pv::AccessRead>* request) {
    return serve(request, readEnd);
}

pv::Tx_Result Endpoint::writeAccess(pv::DownstreamRequest<pv::AccessWrite>* request) {
    return serve(request, writeEnd);
}

Requester::Requester(pv::Bus* target, pv::TransactionAttributes attributes)
    : toRead(target),
      toWrite(target),
      readChannel(pv::Channel<pv::AccessRead>::create()),
      writeChannel(pv::Channel<pv::AccessWrite>::create()) {
    readChannel->reset(attributes, &toRead);
    writeChannel->reset(attributes, &toWrite);
    // Only the read channel is observed, so `revocations` does not count the write channel.
    readChannel->addObserver(this);
}

Requester::~Requester() {
    readChannel->removeObserver(this);
    readChannel->release();
    writeChannel->release();
}

void Requester::channelRevoked(pv::Channel<pv::AccessRead>*) { ++revocations; }

namespace {

template <class Access>
pv::Tx_Result issue(pv::Channel<Access>* channel, pv::TransactionRecord& record, uint64_t address) {
    // The extra reference keeps the channel alive until the access has returned.
    channel->acquire();
    pv::DownstreamRequest<Access> request(channel->toTarget(address), &record, channel);
    pv::Tx_Result out = pv::Tx_Result::Undefined;
    channel->access(out, &request, false);
    channel->release();
    return out;
}

void prepare(pv::TransactionRecord& r, uint8_t* data, uint8_t* responses, uint32_t operation,
             uint32_t beats, uint32_t width) {
    r.operation = operation;
    r.data = data;
    r.beats = beats;
    r.beatsDone = 0;
    r.beatResponses = responses;
    r.setWidthFromBytes(width);
    r.accessFlags = 0xC;
}

}  // namespace

// The buffers limit the size: at most 16 beats and 64 bytes in total, for example 16 beats of 4
// bytes.
pv::Tx_Result Requester::read(uint64_t address, uint32_t beats, uint32_t width) {
    prepare(record, data, responses, operation, beats, width);
    return issue(readChannel, record, address);
}

pv::Tx_Result Requester::write(uint64_t address, uint32_t beats, uint32_t width) {
    prepare(record, data, responses, operation, beats, width);
    return issue(writeChannel, record, address);
}

}  // namespace pvmapper
