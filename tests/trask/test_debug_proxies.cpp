// The forwarding debug-interface proxy and the parameter proxy that shows a child through its
// parent's parameter filter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/skiv/DebugProxies.h"
#include "framework/tq/param/ParameterFilter.h"

using namespace ksnapi;

namespace {

SKIVParameterInfo_t info(uint32_t id, const char* name, uint32_t type, int64_t lo, int64_t hi,
                         const char* description = "") {
    return SKIVParameterInfo_t(id, name, type, description, 0, lo, hi, 0, "");
}

// A child's debug interface: five parameters, and it records what it was asked.
struct Child : SKIV2Proxy {
    // The null target makes Child an end point: calls it does not override get the answers of a
    // proxy without a target.
    Child() : SKIV2Proxy(nullptr) {
        list = {info(0x10000001, "a", 3, 0, 100), info(0x10000002, "b", 3, 0, 100),
                info(0x10000003, "c", 1, 0, 0), info(0x10000004, "d", 2, 0, 1),
                info(0x10000005, "e", 3, 0, 100)};
    }
    CAInterface* ObtainInterface(if_name_t name, if_rev_t, if_rev_t* rev) override {
        // Any other interface name is refused with null, so a test that gets &child back knows the
        // name arrived intact.
        if (std::strcmp(name, SKIV::IFNAME()) != 0) return nullptr;
        if (rev) *rev = 0;
        return this;
    }
    SKIVReturn_t SKIVGetParameters(uint32_t start, uint32_t desired, uint32_t* actual,
                                   SKIVParameterInfo_t* out) override {
        // A failure leaves before *actual and out are touched, which lets a test prove that the
        // proxy does not write a count of its own.
        if (failWith) return failWith;
        uint32_t n = 0;
        // Stops at the end of the list or at the page size, whichever comes first: start 1 with
        // desired 2 yields "b" and "c", and a start past the end yields zero records with an OK
        // status.
        for (uint32_t i = start; i < list.size() && n < desired; ++i) out[n++] = list[i];
        *actual = n;
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t SKIVSetParameters(uint32_t count, SKIVParameterValue_t* values,
                                   SKIVFactoryErrorMessage_t*) override {
        // Stores copies, so received shows the values as they were on arrival, after the proxy has
        // bounded them.
        for (uint32_t i = 0; i < count; ++i) received.push_back(values[i]);
        return SKIV_STATUS_OK;
    }
    SKIVAddrComplete_t SKIVVirtualToPhysical(SKIVAddrComplete_t address) override {
        // Recorded before the offset is added, so seen holds the address as it arrived and the
        // returned one differs by 0x1000.
        seen = address;
        address.location.addr += 0x1000;
        return address;
    }
    uint64_t SKIVGetPC() override { return 0x8000; }
    // A distinctive non-zero status, so the test can tell that the answer came from here.
    SKIVReturn_t SKIVGetCacheInfo(uint32_t, SKIVCacheInfo_t*) override { return 5; }

    std::vector<SKIVParameterInfo_t> list;
    std::vector<SKIVParameterValue_t> received;
    // Zero means that lists are served; any other value is returned as the status of every later
    // list request.
    SKIVReturn_t failWith = 0;
    SKIVAddrComplete_t seen;
};

// The parent takes "b" over and re-describes "a" and "e".
struct ParentFilter : tq::ParameterFilter {
    ParentFilter() {
        // The key "a" selects the child's parameter. The id and name inside the record differ on
        // purpose, to show that they do not replace the child's own.
        parameters["a"] = info(0x10000077, "renamed", 3, 10, 20, "the parent's a");
        parameters["b"] = info(0x50000002, "b", 3, 0, 0);
        parameters["e"] = info(0x50000005, "e", 3, 0, 0);
        // The entry starts out with an id of the same form as that of "b", which is dropped from
        // the list. Putting back the child's id keeps "e" listed, now with the bounds 0 to 15.
        parameters["e"].id = 0x10000005;
        parameters["e"].minValue = 0;
        parameters["e"].maxValue = 15;
    }
    ~ParentFilter() override = default;
};

}  // namespace

TEST(SKIVParameterProxy, ShowsTheListThroughTheFilter) {
    Child child;
    ParentFilter filter;
    SKIVParameterProxy proxy(&child, &filter);
    SKIVParameterInfo_t out[8];
    uint32_t actual = 0;
    ASSERT_EQ(proxy.SKIVGetParameters(0, 8, &actual, out), SKIV_STATUS_OK);
    // Child supplies five records and "b" is removed, which leaves four.
    ASSERT_EQ(actual, 4u);
    EXPECT_STREQ(out[0].name, "a");
    // Id and name remain the child's, not 0x10000077 and "renamed"; description and bounds are the
    // parent's.
    EXPECT_EQ(out[0].id, 0x10000001u);
    EXPECT_STREQ(out[0].description, "the parent's a");
    EXPECT_EQ(out[0].minValue, 10);
    EXPECT_EQ(out[0].maxValue, 20);
    EXPECT_STREQ(out[1].name, "c");
    EXPECT_STREQ(out[2].name, "d");
    EXPECT_STREQ(out[3].name, "e");
    // Child filled slots 0 to 4 with a, b, c, d, e. Closing the gap left by "b" moves the later
    // records forward, so "e" now stands in slot 3 and also in the untouched slot 4.
    EXPECT_STREQ(out[4].name, "e") << "records beyond the count keep what the target wrote";

    // The target's numbering: a page comes back shorter although more follow.
    ASSERT_EQ(proxy.SKIVGetParameters(1, 2, &actual, out), SKIV_STATUS_OK);
    // Positions 1 and 2 of the target are "b" and "c", and only "c" survives. A caller must
    // therefore not take a short page for the end of the list.
    EXPECT_EQ(actual, 1u);
    EXPECT_STREQ(out[0].name, "c");

    child.failWith = SKIV_STATUS_IllegalArgument;
    actual = 77;
    // The target's status is passed on, and 77 survives because nobody wrote the count.
    EXPECT_EQ(proxy.SKIVGetParameters(0, 8, &actual, out), SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(actual, 77u);
}

TEST(SKIVParameterProxy, WithoutAFilterItIsTheTarget) {
    Child child;
    SKIVParameterProxy proxy(&child, nullptr);
    SKIVParameterInfo_t out[8];
    uint32_t actual = 0;
    ASSERT_EQ(proxy.SKIVGetParameters(0, 8, &actual, out), SKIV_STATUS_OK);
    ASSERT_EQ(actual, 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(std::memcmp(&out[i], &child.list[i], sizeof out[i]), 0);
    // 99 lies within the child's own maximum of 100 but above the 15 that ParentFilter would
    // impose, so its arrival shows that nothing was bounded.
    SKIVParameterValue_t value(0x10000005, SKIV_PARAM_INT, 99, "");
    EXPECT_EQ(proxy.SKIVSetParameters(1, &value, nullptr), SKIV_STATUS_OK);
    EXPECT_EQ(child.received.back().intValue, 99);
}

TEST(SKIVParameterProxy, IntegerWritesAreBoundedInTheCallersArray) {
    Child child;
    ParentFilter filter;
    SKIVParameterProxy proxy(&child, &filter);
    // Three records, one rule each: an integer above the filter's maximum becomes 15, the same id
    // sent as a string is left alone, and "d" has no filter entry at all.
    SKIVParameterValue_t values[] = {SKIVParameterValue_t(0x10000005, SKIV_PARAM_INT, 99, ""),
                                     SKIVParameterValue_t(0x10000005, SKIV_PARAM_STRING, 99, "99"),
                                     SKIVParameterValue_t(0x10000004, SKIV_PARAM_BOOL, 1, "")};
    SKIVFactoryErrorMessage_t error;
    EXPECT_EQ(proxy.SKIVSetParameters(3, values, &error), SKIV_STATUS_OK);
    // The bound is applied in place, so the caller's own record changes too and does not keep the
    // 99 it was given.
    EXPECT_EQ(values[0].intValue, 15);
    ASSERT_EQ(child.received.size(), 3u);
    EXPECT_EQ(child.received[0].intValue, 15);
    EXPECT_EQ(child.received[1].intValue, 99);
    EXPECT_STREQ(child.received[1].stringValue, "99");
    EXPECT_EQ(child.received[2].intValue, 1);
}

TEST(SKIV2Proxy, ForwardsEverythingElseUnchanged) {
    Child child;
    ParentFilter filter;
    SKIVParameterProxy proxy(&child, &filter);
    // The pointer handed back is the child itself, since Child answers with this; the proxy does
    // not substitute its own address.
    EXPECT_EQ(proxy.ObtainInterface("ksnapi.SKIV2", 0, nullptr), &child);
    SKIVAddrComplete_t address;
    // Overlay, space and address get different values so that a mixed-up or dropped field would
    // show.
    address.overlay = 3;
    address.location.spaceId = 2;
    address.location.addr = 0x40;
    SKIVAddrComplete_t translated = proxy.SKIVVirtualToPhysical(address);
    EXPECT_EQ(child.seen.overlay, 3u);
    EXPECT_EQ(child.seen.location.spaceId, 2u);
    EXPECT_EQ(translated.location.addr, 0x1040u);
    EXPECT_EQ(proxy.SKIVGetPC(), 0x8000u);
    EXPECT_EQ(proxy.SKIVGetCacheInfo(0, nullptr), 5u);

    // With no target at all the proxy answers by itself: no interface, "not supported" for a
    // command and zero for the program counter.
    SKIV2Proxy empty(nullptr);
    EXPECT_EQ(empty.ObtainInterface("ksnapi.SKIV2", 0, nullptr), nullptr);
    EXPECT_EQ(empty.SKIVExecStop(), SKIV_STATUS_CmdNotSupported);
    EXPECT_EQ(empty.SKIVGetPC(), 0u);
}
