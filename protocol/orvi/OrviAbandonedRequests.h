#pragma once
// Whether a request still waiting to be served has lost the one who asked: its caller's
// connection has closed, so nobody can take the answer. Such requests are dropped where they
// would be served, without running. The global instance knows the connections and installs
// the check; without one no request counts as abandoned.
#include <cstdint>

namespace orvi {
namespace r0master {

class OrviAbandonedRequestCheck {
  public:
    // The request's words (a request, not a notification). Called on the serving thread.
    virtual bool isAbandoned(const uint64_t* request) = 0;

  protected:
    ~OrviAbandonedRequestCheck() = default;
};

// Process-wide; null removes it. Returns the previous one.
OrviAbandonedRequestCheck* setOrviAbandonedRequestCheck(OrviAbandonedRequestCheck* check);
// Removes the check only when it is still this one.
void clearOrviAbandonedRequestCheck(OrviAbandonedRequestCheck* check);
bool isOrviRequestAbandoned(const uint64_t* request);

}  // namespace r0master
}  // namespace orvi
