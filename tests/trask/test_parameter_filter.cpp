// Parameter filters, factory entry lists and the forwarding component shell.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentBaseForwarder.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/component/TQControlProtocol.h"
#include "framework/tq/param/ParameterFilter.h"
#include "framework/tq/port/NullPort.h"
#include "host/SKIVRecords.h"

using ksnapi::SKIVParameterInfo_t;
using ksnapi::SKIVParameterValue_t;

namespace {

// Exercises three pieces that let a parent component present its children as its own: filters that
// rewrite parameter lists and bound values, factories that merge the entry lists of children, and
// a shell that forwards to a target it owns. Filter tests run a table keyed by dotted names
// against child records. Factory tests follow record pointers through nested names. Forwarder
// tests first decide whether a target is created, then connect ports through the shell and check
// what happens without a target.
SKIVParameterInfo_t info(uint32_t id, const char* name, uint32_t type, int64_t lo = 0,
                         int64_t hi = 0, int64_t def = 0, const char* defText = "",
                         const char* description = "") {
    return SKIVParameterInfo_t(id, name, type, description, 0, lo, hi, def, defText);
}

// A filter as the generator emits one: the constructor fills the table.
struct ChildFilter : tq::ParameterFilter {
    // Keys are the child's parameter name, preceded by the instance prefix and a dot where one
    // applies. "cpu0.size" thus affects "size" only when the list is filtered under "cpu0".
    ChildFilter() {
        parameters["GPIO_test_enable"] = info(0x50000069, "GPIO_test_enable", 2, INT64_MIN,
                                              INT64_MAX, 0, "false", "Enable GPIO connection test");
        parameters["cpu0.size"] = info(0x10000042, "size", 3, 16, 64, 32, "", "parent's size");
        parameters["cpu0.hidden"] = info(0x80000001, "hidden", 1);
        // The table holds the id 0x50000070, yet the values to be bounded carry 0x10000070; the
        // clamp cases below rely on that difference.
        parameters["level"] = info(0x50000070, "level", 3, 0, 15, 3);
        parameters["name"] = info(0x10000071, "name", 1, 0, 0, 0, "parent default");
        parameters["free"] = info(0x10000072, "free", 3, 10, 0, 7);  // max < min: no bounds
    }
    ~ChildFilter() override = default;
};

// An empty table, used to show that a filter without entries changes nothing.
struct EmptyFilter : tq::ParameterFilter {
    ~EmptyFilter() override = default;
};

}  // namespace

TEST(ParameterFilter, FiltersAChildsListUnderAPrefix) {
    const SKIVParameterInfo_t child[] = {info(1, "size", 3, 0, 100, 50), info(2, "hidden", 1),
                                         info(3, "other", 1), info(4, "GPIO_test_enable", 2)};
    ChildFilter filter;
    std::vector<SKIVParameterInfo_t> out;
    // Under "cpu0" the names looked up are cpu0.size, cpu0.hidden, cpu0.other and
    // cpu0.GPIO_test_enable. The first is re-described, the second is dropped and the other two
    // have no entry, so three records remain.
    filter.filterParameterList(child, 4, "cpu0", out);
    // "GPIO_test_enable" is not under the prefix, so the child's own description stays.
    ASSERT_EQ(out.size(), 3u);
    // The id is still the child's, while description, bounds and default come from the table.
    EXPECT_EQ(out[0].id, 1u);
    EXPECT_STREQ(out[0].name, "size");
    EXPECT_STREQ(out[0].description, "parent's size");
    EXPECT_EQ(out[0].minValue, 16);
    EXPECT_EQ(out[0].defaultValue, 32);
    EXPECT_STREQ(out[1].name, "other");
    EXPECT_STREQ(out[2].name, "GPIO_test_enable");

    // Without a prefix the taken-over one disappears.
    out.clear();
    // Now the bare names are looked up. "size" and "hidden" match nothing and stay, and
    // "GPIO_test_enable" is the one that goes, which puts "other" last.
    filter.filterParameterList(child, 4, "", out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_STREQ(out[2].name, "other");

    EmptyFilter empty;
    out.clear();
    empty.filterParameterList(child, 4, "cpu0", out);
    ASSERT_EQ(out.size(), 4u);
    // Compares whole records, so every field and the order must be unchanged.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&out[i], &child[i], sizeof child[i]), 0);
}

TEST(ParameterFilter, ClampsValuesByChildIdAndEntriesByName) {
    ChildFilter filter;
    struct Case {
        uint32_t id, type;
        int64_t in, out;
    } cases[] = {
        {0x10000070, 3, 20, 15}, {0x10000070, 3, -1, 0},
        {0x10000070, 3, 9, 9},   {0x10000070, 1, 20, 20},  // not an integer: untouched
        {0x50000070, 3, 20, 20},                           // the parent's id is not the child's
        {0x10000072, 3, 99, 99},                           // maximum below minimum: no bounds
        {0x12345678, 3, 99, 99},                           // unknown
    };
    // For "level" with bounds 0 to 15, 20 becomes 15, -1 becomes 0 and 9 stays. The remaining rows
    // reach clampValue with a wrong type, a wrong or unknown id, or bounds that do not count, and
    // keep their input.
    for (const Case& c : cases) {
        // Built anew for each row because clampValue changes the record in place.
        SKIVParameterValue_t v(c.id, c.type, c.in, "");
        filter.clampValue(v);
        EXPECT_EQ(v.intValue, c.out) << std::hex << c.id << " " << std::dec << c.in;
    }

    tq::Params params;
    params["level"] = "0x20";
    // The text is read as a number, 0x20 being 32, and the bounded result is written back in
    // decimal, hence "15".
    filter.clampEntry(params["level"], "level");
    EXPECT_EQ(params.getString("level"), "15");
    // Naming a missing entry must not create it: neither the index expression nor the clamp may
    // leave "absent" behind.
    filter.clampEntry(params["absent"], "level");
    EXPECT_FALSE(params.contains("absent"));
    params["name"] = "text";
    filter.clampEntry(params["name"], "name");  // a string: untouched
    EXPECT_EQ(params.getString("name"), "text");

    // The key written to and the name looked up are independent: "x" receives the default of
    // "name".
    filter.applyDefault(params["x"], "name");
    EXPECT_EQ(params.getString("x"), "parent default");
    filter.applyDefault(params["y"], "level");
    // An integer default is stored as its decimal text.
    EXPECT_EQ(params.getString("y"), "3");
    // Without a description there is no default, and the entry is not created either.
    filter.applyDefault(params["z"], "unknown");
    EXPECT_FALSE(params.contains("z"));
}

namespace {

// A factory listing the entries the test gives it.
struct ListFactory : tq::BasicComponentFactory {
    tq::ComponentBase* instantiate(const std::string&, tq::SimulationContext*,
                                   const tq::Params&) override {
        // These tests use only the entry lists, so nothing is ever built.
        return nullptr;
    }
    void add(const char* name, const ksnapi::SKIVTargetInfo_t* record) {
        tq::TargetInfoEntry e;
        // The entry holds the pointer, not a copy, so the record has to outlive the factory's
        // list; the tests compare these addresses.
        e.targetInfo = record;
        addParameter(e, name);
    }
};

}  // namespace

TEST(BasicComponentFactory, EntryListsOfChildren) {
    ksnapi::SKIVTargetInfo_t own, child, grandchild;
    ListFactory childFactory;
    childFactory.add("", &child);
    childFactory.add("timer", &grandchild);

    ListFactory parent;
    parent.add("", &own);
    // The flag decides about the child's own entry, the one with the empty name. With true it
    // appears as "uart0"; with false it is left out and only "uart1.timer" is taken over. Nested
    // names are joined with a dot.
    parent.addChildParameters(&childFactory, "uart0", true);
    parent.addChildParameters(&childFactory, "uart1", false);
    ListFactory nothing;
    // A child with no entries adds none, even with the flag set.
    parent.addChildParameters(&nothing, "none", true);
    std::vector<std::pair<std::string, const ksnapi::SKIVTargetInfo_t*>> got;
    for (const auto& e : parent.entries()) got.emplace_back(e.instanceName, e.targetInfo);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, const ksnapi::SKIVTargetInfo_t*>>{
                       {"", &own},
                       {"uart0", &child},
                       {"uart0.timer", &grandchild},
                       {"uart1.timer", &grandchild}}));
    EXPECT_EQ(parent.findTargetInfo("uart0.timer")->targetInfo, &grandchild);
    // The whole name has to match; a leading part of "uart0.timer" is not enough.
    EXPECT_EQ(parent.findTargetInfo("uart0.time"), nullptr);

    // Copying an entry of the list itself while the list grows.
    ListFactory self;
    for (int i = 0; i < 4; ++i) self.add("x", &own);
    // The argument refers to an element of the very list being appended to. If growth moves the
    // elements, the reference dies, so the entry has to be copied before that; the last check
    // verifies that its pointer came through.
    self.addParameter(self.entries()[0], "copy");
    EXPECT_EQ(self.entries().back().instanceName, "copy");
    EXPECT_EQ(self.entries().back().targetInfo, &own);
}

namespace {

// A component with one port, counting deletions.
struct Target : tq::Component {
    Target(const std::string& name, int* deleted) : Component(name, nullptr), deleted(deleted) {
        publishPeerPort("out", &out);
        // "in" is published twice with different indexes, so a lookup needs the index to reach the
        // second port.
        publishPeerPort("in", &in, 0);
        publishPeerPort("in", &in1, 1);
    }
    ~Target() override {
        // The counter is optional: TargetFactory passes null.
        if (deleted) ++*deleted;
    }
    tq::TQControlProtocol out, in, in1;
    int* deleted;
};

struct TargetFactory : tq::BasicComponentFactory {
    tq::ComponentBase* instantiate(const std::string& name, tq::SimulationContext*,
                                   const tq::Params&) override {
        ++made;
        // Ownership goes to the caller, which is why the test deletes the component it gets.
        return new Target(name, nullptr);
    }
    int made = 0;
};

// Fills in a specification directly, without the property parser, so a case can combine domains
// with the error flag at will.
tq::MTDomainsSpec specWith(std::vector<tq::MTDomainsSpec::Domain> domains, bool errors = false) {
    tq::MTDomainsSpec spec;
    spec.domains = std::move(domains);
    spec.hasErrors = errors;
    return spec;
}

}  // namespace

TEST(ComponentBaseForwarder, CreatesTheTargetOnlyWhereTheToolDomainSaysSo) {
    TargetFactory factory;
    using D = tq::MTDomainsSpec::Domain;
    struct Case {
        tq::MTDomainsSpec spec;
        const char* domain;
        bool created;
    } cases[] = {
        {specWith({D{"tool", 0, {{"no_wrap", 5}}}}), "d", true},
        {specWith({D{"tool", 0, {{"other", 5}}}}), "d", false},
        {specWith({D{"x", 0, {{"no_wrap", 2}}}}), "d", false},
        {specWith({}), "d", false},
        {specWith({D{"tool", 0, {{"other", 5}}}}), "", true},
        {specWith({D{"tool", 0, {{"other", 5}}}}, true), "d", true},
        {specWith({D{"tool", 0, {{"no_wrap", 5}}}, D{"tool", 20, {{"x", 25}}}}), "d", true},
    };
    // With a named domain and no errors, the target is created only if the "tool" domain lists
    // "no_wrap"; the same member under "x" does not count. An empty domain name or a specification
    // with errors creates it in any case.
    for (const Case& c : cases) {
        auto result = tq::ComponentBaseForwarder::instantiateTarget(&factory, c.spec, c.domain,
                                                                    "top:t", nullptr, {});
        EXPECT_EQ(result.component != nullptr, c.created);
        // Both pointers name the same object, or both are null when nothing was created, so the
        // single delete below covers either outcome.
        EXPECT_EQ(result.component, result.target);
        EXPECT_EQ(result.flag, 0);
        delete result.component;
    }
    // A "tool" domain without members is not treated as a plain no: the call throws.
    EXPECT_THROW(tq::ComponentBaseForwarder::instantiateTarget(
                     &factory, specWith({D{"tool", 0, {}}}), "d", "t", nullptr, {}),
                 std::out_of_range);
}

TEST(ComponentBaseForwarder, ForwardsToItsTargetAndOwnsIt) {
    // Declared outside the inner block because the count is read after the shell has been
    // destroyed there.
    int deleted = 0;
    {
        tq::ComponentBaseForwarder shell;
        auto* target = new Target("top:uart", &deleted);
        // From here on the shell owns the target; the test never deletes it and expects exactly
        // one deletion.
        shell.setTarget(target);
        // The name is the part after the colon, and the hierarchical form shows the colon as a
        // dot.
        EXPECT_EQ(shell.getName(), "uart");
        EXPECT_EQ(shell.getHierarchicalName(), "top.uart");
        EXPECT_EQ(shell.getTypeName(), target->getTypeName());
        EXPECT_EQ(shell.findPort("out"), &target->out);
        EXPECT_EQ(shell.findPort("in", 1), &target->in1);

        // Kind 1: the shell's port drives the target's; kind 0: the target's drives the shell's.
        tq::TQControlProtocol driver, listener;
        int resets = 0;
        struct Counter {
            int* n;
            void reset(int) { ++*n; }
        } counter{&resets};
        // The counter is bound on the target's port, so a reset sent from driver is counted only
        // if the connection through the shell really leads there.
        target->out.reset.bindMember<&Counter::reset>(&counter);
        EXPECT_TRUE(shell.connectPort(tq::ComponentBaseForwarder::DrivesTarget, "out", &driver));
        driver.reset(0);
        EXPECT_EQ(resets, 1);
        tq::Port* ports[] = {&listener, &listener};
        // Two array elements correspond to the two published indexes of "in".
        EXPECT_TRUE(
            shell.connectPortArray(tq::ComponentBaseForwarder::TargetDrives, "in", ports, 2));
        // A kind other than the two named ones is refused with false.
        EXPECT_FALSE(shell.connectPort(7, "out", &driver));
    }
    EXPECT_EQ(deleted, 1);
}

TEST(ComponentBaseForwarder, AShellWithoutATargetForwardsNothing) {
    tq::ComponentBaseForwarder shell;
    tq::GroupComponent parent("parent");
    shell.setParent(&parent);
    // The parent is kept by the shell itself, so it works without a target, whereas both names
    // come back empty.
    EXPECT_EQ(shell.getParent(), &parent);
    EXPECT_EQ(shell.getName(), "");
    EXPECT_EQ(shell.getHierarchicalName(), "");
    // The answer is the shared null port and not a null pointer, so the caller still gets an
    // object to work with.
    EXPECT_EQ(shell.findPort("out"), tq::NullPort::instance());
    EXPECT_EQ(shell.findPort("in", 0), tq::NullPort::instance());
    tq::TQControlProtocol port;
    // Both directions are valid kinds, so false here comes from the missing target alone.
    EXPECT_FALSE(shell.connectPort(tq::ComponentBaseForwarder::TargetDrives, "out", &port));
    EXPECT_FALSE(shell.connectPort(tq::ComponentBaseForwarder::DrivesTarget, "out", &port));
}
