/*
 * Instantiates the endpoint once each for reads and writes.
 */
#include "framework/pv/bus/DownstreamRequestEndpoint.h"

namespace pv {

template class DownstreamRequestEndpoint<AccessRead>;
template class DownstreamRequestEndpoint<AccessWrite>;

}  // namespace pv
