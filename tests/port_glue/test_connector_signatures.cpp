// Every connector signature the framework's and the platform's ports use, driven through each
// of its kinds: the unbound answer (message and zero value), one binding reached directly with
// the caller's arguments, and the caller seeing the implementer's result. The lists are the ones
// the library compiles, so a signature missing from the library fails to link here.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "framework/pv/bus/PVConnectorInstances.h"
#include "framework/tq/port/ConnectorInstances.h"

using namespace tq;

namespace {

// Kind codes of the signature lists.
constexpr unsigned kMaster = 1, kSlave = 2, kPeer = 4;
constexpr unsigned M = kMaster, S = kSlave, MS = kMaster | kSlave, P = kPeer, SP = kSlave | kPeer,
                   MP = kMaster | kPeer, MSP = kMaster | kSlave | kPeer;

#define QN_COUNT_DIRECTED(kinds, ...) +(((kinds)&MS) ? 1 : 0)
#define QN_COUNT_PEER(kinds, ...) +(((kinds)&P) ? 1 : 0)
constexpr int kDirected =
    0 QN_TQ_DIRECTED_SIGNATURES(QN_COUNT_DIRECTED) QN_PV_DIRECTED_SIGNATURES(QN_COUNT_DIRECTED);
constexpr int kPeers =
    0 QN_TQ_DIRECTED_SIGNATURES(QN_COUNT_PEER) QN_TQ_PEER_SIGNATURES(QN_COUNT_PEER);

TEST(ConnectorSignatures, TheFrameworkAndThePlatformUse53DirectedAnd16PeerSignatures) {
    EXPECT_EQ(kDirected, 53);
    EXPECT_EQ(kPeers, 16);
}

// --- Sample values: distinct per argument position, compared by identity where they are
// references and never dereferenced by the connectors.

template <class T, class = void>
struct IsComplete : std::false_type {};
template <class T>
struct IsComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

alignas(64) unsigned char referenceStorage[8][64];

template <class T>
T sample(int position) {
    using V = std::remove_cv_t<std::remove_reference_t<T>>;
    if constexpr (std::is_lvalue_reference_v<T>) {
        if constexpr (std::is_same_v<V, std::string>) {
            static V objects[8];
            return objects[position];
        } else if constexpr (std::is_same_v<V, std::ostream>) {
            static std::ostringstream streams[8];
            return streams[position];
        } else {
            return *reinterpret_cast<V*>(referenceStorage[position]);
        }
    } else if constexpr (std::is_same_v<V, std::string>) {
        return "sample " + std::to_string(position);
    } else if constexpr (std::is_same_v<V, bool>) {
        return true;
    } else if constexpr (std::is_pointer_v<V>) {
        return reinterpret_cast<V>(uintptr_t(0x1000) * (position + 1));
    } else if constexpr (std::is_enum_v<V>) {
        return static_cast<V>(position % 2 ? 2 : 1);
    } else if constexpr (std::is_arithmetic_v<V>) {
        return static_cast<V>(position + 3);
    } else if constexpr (std::is_same_v<V, pv::ReadTransaction> ||
                         std::is_same_v<V, pv::WriteTransaction>) {
        return V(0x40 + position, nullptr, nullptr);
    } else {
        static_assert(std::is_same_v<V, range_t<uint64_t>>, "no sample for this type");
        return V(position, position + 7);
    }
}

template <class T>
bool same(const T& expected, const T& got) {
    using V = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<V, pv::ReadTransaction> || std::is_same_v<V, pv::WriteTransaction>)
        return expected.address == got.address && expected.transaction == got.transaction;
    else if constexpr (std::is_same_v<V, std::string>)
        return expected == got;
    else if constexpr (std::is_same_v<V, range_t<uint64_t>>)
        return expected.first == got.first && expected.last == got.last;
    else if constexpr (std::is_class_v<V> || !IsComplete<V>::value)
        return &expected == &got;
    else
        return expected == got;
}

template <class Signature>
struct Probe;

template <class R, class... A>
struct Probe<R(A...)> {
    int calls = 0;
    bool argumentsMatch = false;

    static R result() {
        if constexpr (!std::is_void_v<R>) return sample<R>(5);
    }
    template <size_t... I>
    static bool matches(std::index_sequence<I...>, A&... args) {
        return (same<std::remove_reference_t<A>>(sample<A>(int(I)), args) && ...);
    }
    static R implementation(void* object, A... args) {
        auto* probe = static_cast<Probe*>(object);
        ++probe->calls;
        probe->argumentsMatch = matches(std::index_sequence_for<A...>{}, args...);
        return result();
    }
    template <class C>
    static R call(C& connector) {
        return callWith(connector, std::index_sequence_for<A...>{});
    }
    template <class C, size_t... I>
    static R callWith(C& connector, std::index_sequence<I...>) {
        return connector(sample<A>(int(I))...);
    }
    static bool isZero(const std::conditional_t<std::is_void_v<R>, int, R>& r) {
        if constexpr (std::is_void_v<R>) {
            return true;
        } else if constexpr (std::is_class_v<R>) {
            return r.empty();
        } else {
            return r == R{};
        }
    }
};

// A caller of one kind with its implementer connected so that calls reach the implementer's
// binding: a slave caller draws on what it connects to, a master caller on what connects to it,
// a peer on its whole group.
template <class Sig, template <class> class Kind>
void checkKind(const char* signature, const char* kind) {
    SCOPED_TRACE(std::string(kind) + " " + signature);
    using Caller = Kind<Sig>;
    using ProbeT = Probe<Sig>;
    using R = typename Caller::Result;
    Caller caller, implementer;

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 2; ++i) {
        if constexpr (std::is_void_v<R>) {
            ProbeT::call(caller);
        } else {
            EXPECT_TRUE(ProbeT::isZero(ProbeT::call(caller)));
        }
    }
    std::cout.flush();
    const std::string dumps = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "*** Call to undefined behaviour:\n*** Call to undefined behaviour:\n");
    EXPECT_FALSE(dumps.empty());

    ProbeT probe;
    implementer.bindFunction(&probe, &ProbeT::implementation);
    if constexpr (std::is_base_of_v<PeerConnectorBase, Caller>) {
        caller.connectTo(&implementer);
    } else if (caller.getRole() == DirectedConnectorBase::Slave) {
        caller.connectTo(&implementer);
    } else {
        implementer.connectTo(&caller);
    }
    testing::internal::CaptureStderr();
    if constexpr (std::is_void_v<R>) {
        ProbeT::call(caller);
    } else {
        EXPECT_TRUE(same<R>(ProbeT::result(), ProbeT::call(caller)));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(probe.calls, 1);
    EXPECT_TRUE(probe.argumentsMatch);
    // One binding: the cached pair is the binding itself.
    EXPECT_EQ(caller.getCachedObject(), &probe);
    EXPECT_EQ(reinterpret_cast<void*>(caller.getCachedFunction()),
              reinterpret_cast<void*>(&ProbeT::implementation));
    EXPECT_FALSE(caller.getConsumesCallId());
    // A clone is of the same class and carries nothing over.
    std::unique_ptr<Connectable> twin(caller.clone());
    const Connectable& made = *twin;
    EXPECT_EQ(typeid(made), typeid(Caller));
    EXPECT_TRUE(dynamic_cast<Caller&>(*twin).isUnbound());
}

template <class Sig>
void checkSignature(unsigned kinds, const char* text) {
    if (kinds & kMaster) checkKind<Sig, MasterConnector>(text, "master");
    if (kinds & kSlave) checkKind<Sig, SlaveConnector>(text, "slave");
    if (kinds & kPeer) checkKind<Sig, PeerConnector>(text, "peer");
}

#define QN_CHECK_SIGNATURE(kinds, ...) checkSignature<__VA_ARGS__>(kinds, #__VA_ARGS__);

TEST(ConnectorSignatures, FrameworkTypedSignaturesCallThroughEveryKind){
    QN_TQ_DIRECTED_SIGNATURES(QN_CHECK_SIGNATURE) QN_TQ_PEER_SIGNATURES(QN_CHECK_SIGNATURE)}

TEST(ConnectorSignatures, BusTypedSignaturesCallThroughEveryKind) {
    QN_PV_DIRECTED_SIGNATURES(QN_CHECK_SIGNATURE)
    QN_PV_FRAMEWORK_SIGNATURES(QN_CHECK_SIGNATURE)
}

}  // namespace
