// The typed connectors that the framework and the platform's ports use, compiled once in
// ConnectorInstances.cpp (and, for the bus types, in framework/pv/bus/PVConnectorInstances.cpp).
// An includer sees the explicit instantiation declarations and instantiates none of them itself.
//
// A signature list is an X-macro: X(kinds, signature). Kinds: M master, S slave, MS both
// directed roles, P peer; SP, MP, MSP a directed and a peer form sharing one typed call part.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "framework/tq/component/SKIVTargetTable.h"
#include "framework/tq/port/ConnectorTemplates.h"
#include "framework/tq/port/SignalState.h"

namespace ksnapi {
class SKIV;
struct SKIVTargetInfo_t;
class CAInterface;
}  // namespace ksnapi

namespace tq {

class Params;
class Port;
class Runnable;
struct SchedulerThreadParameters;
namespace v1_scheduler {
class FrequencySource;
}

}  // namespace tq

// Directed signatures of the framework's own ports: the control protocol and the engine's
// execution-control ports (uint32_t results are the debug interface's status codes,
// ksnapi::SKIVReturn_t), and the platform's framework-typed ports.
#define QN_TQ_DIRECTED_SIGNATURES(X)                         \
    X(MSP, void())                                           \
    X(SP, uint32_t())                                        \
    X(S, uint32_t(tq::Runnable&))                            \
    X(S, uint32_t(uint32_t))                                 \
    X(S, uint32_t(uint64_t))                                 \
    X(S, uint32_t(ksnapi::SKIV*, ksnapi::SKIVTargetInfo_t*)) \
    X(S, ksnapi::CAInterface*())                             \
    X(S, void*())                                            \
    X(S, bool())                                             \
    X(MS, std::string(const std::string&))                   \
    X(MS, void(const std::string&))                          \
    X(MP, void(uint32_t))                                    \
    X(S, void(void*))                                        \
    X(S, void(const char*))                                  \
    X(S, void(int))                                          \
    X(S, void(const tq::Params&))                            \
    X(S, void(tq::SKIVMap&, const std::string&))             \
    X(M, void(const std::string&, int))                      \
    X(S, tq::Port*())                                        \
    X(S, tq::Port*(uint64_t, uint64_t, uint64_t, uint64_t))  \
    X(S, void(tq::Port*))                                    \
    X(MSP, uint64_t())                                       \
    X(SP, void(uint64_t))                                    \
    X(M, void(std::ostream&, const std::string&))            \
    X(SP, void(uint32_t, uint32_t))                          \
    X(M, void(uint32_t, void*))                              \
    X(MP, void(uint64_t, uint64_t))                          \
    X(S, void(uint32_t, void*, const tq::SchedulerThreadParameters*))

// Peer signatures (those shared with a directed form are listed above).
#define QN_TQ_PEER_SIGNATURES(X)                   \
    X(P, uint8_t())                                \
    X(P, uint16_t())                               \
    X(P, double())                                 \
    X(P, tq::v1_scheduler::FrequencySource*())     \
    X(P, tq::SignalState())                        \
    X(P, void(uint8_t))                            \
    X(P, void(uint16_t))                           \
    X(P, void(tq::v1_scheduler::FrequencySource*)) \
    X(P, void(tq::SignalState))

// One explicit instantiation (declaration with `extern`, definition without) per class of the
// kinds. The typed call part exists once per signature.
#define QN_CONNECTOR_PARTS_D(EXT, ...)                         \
    EXT template class tq::ConcreteConnectorBase<__VA_ARGS__>; \
    EXT template class tq::DirectedConnectorImpl<__VA_ARGS__>;
#define QN_CONNECTOR_PARTS_P(EXT, ...)                     \
    EXT template class tq::PeerConnectorImpl<__VA_ARGS__>; \
    EXT template class tq::PeerConnector<__VA_ARGS__>;
#define QN_CONNECTOR_M(EXT, ...) \
    QN_CONNECTOR_PARTS_D(EXT, __VA_ARGS__) EXT template class tq::MasterConnector<__VA_ARGS__>;
#define QN_CONNECTOR_S(EXT, ...) \
    QN_CONNECTOR_PARTS_D(EXT, __VA_ARGS__) EXT template class tq::SlaveConnector<__VA_ARGS__>;
#define QN_CONNECTOR_MS(EXT, ...) \
    QN_CONNECTOR_M(EXT, __VA_ARGS__) EXT template class tq::SlaveConnector<__VA_ARGS__>;
#define QN_CONNECTOR_P(EXT, ...)                               \
    EXT template class tq::ConcreteConnectorBase<__VA_ARGS__>; \
    QN_CONNECTOR_PARTS_P(EXT, __VA_ARGS__)
#define QN_CONNECTOR_SP(EXT, ...) \
    QN_CONNECTOR_S(EXT, __VA_ARGS__) QN_CONNECTOR_PARTS_P(EXT, __VA_ARGS__)
#define QN_CONNECTOR_MP(EXT, ...) \
    QN_CONNECTOR_M(EXT, __VA_ARGS__) QN_CONNECTOR_PARTS_P(EXT, __VA_ARGS__)
#define QN_CONNECTOR_MSP(EXT, ...) \
    QN_CONNECTOR_MS(EXT, __VA_ARGS__) QN_CONNECTOR_PARTS_P(EXT, __VA_ARGS__)

#define QN_CONNECTOR_DECLARE(kinds, ...) QN_CONNECTOR_##kinds(extern, __VA_ARGS__)
#define QN_CONNECTOR_DEFINE(kinds, ...) QN_CONNECTOR_##kinds(, __VA_ARGS__)

QN_TQ_DIRECTED_SIGNATURES(QN_CONNECTOR_DECLARE)
QN_TQ_PEER_SIGNATURES(QN_CONNECTOR_DECLARE)
