// The typed connectors over the bus's own types, compiled once in PVConnectorInstances.cpp.
// Signature lists and the instance macros: see framework/tq/port/ConnectorInstances.h.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/pv/bus/PortTypes.h"
#include "framework/pv/bus/Transactions.h"
#include "framework/pv/bus/TxResult.h"
#include "framework/tq/port/ConnectorInstances.h"
#include "framework/tq/support/Range.h"

// Each entry pairs a connector side with a signature; in the bus ports, S entries are slave
// connectors and M entries master connectors. The list goes by signature, not by behaviour: the
// ReadTransaction entry serves both read and debugRead, on Bus as well as Device. Types must match
// exactly, so const uint8_t* and uint8_t* storage calls have their own entries. Commas are
// harmless inside a signature's parentheses, but one outside them, as in a two-argument template
// return type, would split the macro argument. Every line except the last must end in a backslash.
#define QN_PV_DIRECTED_SIGNATURES(X)                                             \
    X(S, pv::TransactionGenerator*())                                            \
    X(S, pv::StreamingTransactionGenerator*())                                   \
    X(S, pv::RandomContextTransactionGenerator*())                               \
    X(S, uint32_t(pv::RemapRequest&))                                            \
    X(S, pv::Tx_Result(pv::DownstreamRequest<pv::AccessRead>*))                  \
    X(S, pv::Tx_Result(pv::DownstreamRequest<pv::AccessWrite>*))                 \
    X(S, pv::Tx_Result(pv::ReadTransaction))                                     \
    X(S, pv::Tx_Result(pv::WriteTransaction))                                    \
    X(S, void(DVM::DownstreamVisitor*))                                          \
    X(M, void(DVM::UpstreamVisitor*))                                            \
    X(M, void(ACE::SnoopRequest*))                                               \
    X(S, void(pv::slave_config_t*))                                              \
    X(M, bool(std::vector<pv::DVMNodeRecord>&, std::vector<pv::DVMNodeRecord>&)) \
    X(S, bool(uint32_t, pv::PVBusSlaveRegionInfo*))                              \
    X(MS, void(ACE::SnoopRequest*, bool))                                        \
    X(S, uint8_t*(uint64_t, uint64_t*))                                          \
    X(S, const uint8_t*(uint64_t, uint64_t*))                                    \
    X(S, DVM::error_response_t(uint32_t, void*, DVM::Message*))                  \
    X(S, uint32_t(const pv::TransactionAttributes*, uint64_t, bool))             \
    X(S, void(uint64_t, uint64_t, uint8_t*))                                     \
    X(S, void(uint64_t, uint64_t, const uint8_t*))                               \
    X(S, void(uint64_t, uint64_t, uint8_t*, double))                             \
    X(S, void(uint64_t, uint64_t, const uint8_t*, double))                       \
    X(S, void(uint64_t, uint64_t, pv::accessType, pv::accessMode))               \
    X(S, void(uint64_t, uint64_t, uint8_t*, double, double))

// The device port's revokePrefetch, served by the bus slave that owns the port.
#define QN_PV_FRAMEWORK_SIGNATURES(X) X(M, void(pv::RevokeTransaction*, tq::range_t<uint64_t>))

// Passing the macro's name as X applies it once to every entry, so a signature added to either
// list is declared here without further edits. No semicolons separate the entries, so the
// expansion of QN_CONNECTOR_DECLARE has to be complete in itself.
QN_PV_DIRECTED_SIGNATURES(QN_CONNECTOR_DECLARE)
QN_PV_FRAMEWORK_SIGNATURES(QN_CONNECTOR_DECLARE)
