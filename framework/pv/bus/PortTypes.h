// Types that the bus ports and protocols name. The enumerations are complete here; the records
// and objects that travel only by pointer or reference are declared, and the parts of the bus
// that own them define them.
#pragma once

#include <cstdint>

namespace pv {

// Which direction a setAccess call changes.
enum accessType : uint32_t {
    ACCESSTYPE_READ = 0,
    ACCESSTYPE_WRITE = 1,
    ACCESSTYPE_READ_WRITE = 2,
};

// What a region of a bus slave does with an access. A sub-block stores the low four bits only;
// values of 3 and above behave like ACCESSMODE_IGNORE.
enum accessMode : uint32_t {
    ACCESSMODE_MEMORY = 0,
    ACCESSMODE_DEVICE = 1,
    ACCESSMODE_ABORT = 2,
    ACCESSMODE_IGNORE = 3,
    ACCESSMODE_TRACKED_MEMORY = 4,
};

struct AccessRead;
struct AccessWrite;
template <class Access>
struct DownstreamRequest;
struct TransactionAttributes;
struct RemapRequest;
struct slave_config_t;
struct PVBusSlaveRegionInfo;
struct DVMNodeRecord;
class RevokeTransaction;
class TransactionGenerator;
class StreamingTransactionGenerator;
class RandomContextTransactionGenerator;

}  // namespace pv

namespace DVM {

// The answer to a DVM message: 0 handled, 2 failed. Answers are combined as signed 32-bit
// integers, the larger one winning.
enum error_response_t : int32_t {
    DVM_OK = 0,
    DVM_ERROR = 2,
};

class Message;
class DownstreamVisitor;
class UpstreamVisitor;

}  // namespace DVM

namespace ACE {
class SnoopRequest;
}
