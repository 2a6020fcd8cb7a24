/*
 * Prints a snoop request as one line of text, with the security bit taken out of the addresses and
 * shown as a prefix.
 */
#include "framework/pv/ace/SnoopRequest.h"

#include <ostream>

#include "framework/pv/bus/StreamFormatGuard.h"

namespace ACE {

void SnoopRequest::print(std::ostream& os) const {
    pv::StreamFormatGuard guard(os);
    os.width(0);
    if (operation == NoOperation) {
        os << "<NoOperation>";
        return;
    }
    const char* const security = (range.first & tagged_range::NS_BIT) ? "ns-" : " s-";
    uint64_t first = range.first & ~tagged_range::NS_BIT;
    uint64_t last = range.last & ~tagged_range::NS_BIT;
    // An empty range prints as first 1, last 0, whatever bounds it holds, so all empty ranges look
    // alike.
    if (range.empty()) first = 1, last = 0;
    // Set after the early return; each address is then padded with zeros to 16 digits, and the
    // width is set anew for each because output resets it.
    os.flags(std::ios_base::hex | std::ios_base::right);
    os.fill('0');
    os << "[ " << security;
    os.width(16);
    os << first << ", " << security;
    os.width(16);
    os << last << "]-";
    printAceOperation(os, operation) << "-";
    printSnoopResponse(os, responseWord());
}

std::ostream& operator<<(std::ostream& os, const SnoopRequest& request) {
    request.print(os);
    return os;
}

}  // namespace ACE

std::ostream& printSnoopRequest(std::ostream& os, const ACE::SnoopRequest& request) {
    return os << request;
}
