// What a composite hands its children from its own parameters, as a table of rows: the child
// entry (or a run of `count` entries from it), the child's parameter name and how its value is
// written. applyHandedParameters runs after a child's filter and forced values, so a row wins
// over whatever the caller gave the child under the same name.
#pragma once

#include <cstddef>

#include "framework/tq/param/Params.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

template <class Composite>
struct HandedParameter {
    size_t child;
    size_t count = 1;
    const char* name;
    void (*write)(const Composite&, tq::Params::Entry&);
};

namespace handed_detail {
template <class Member>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using Class = C;
};
}  // namespace handed_detail

// A row's writer that hands one of the composite's own parameters on unchanged.
template <auto Member>
void handOwn(const typename handed_detail::MemberOf<decltype(Member)>::Class& composite,
             tq::Params::Entry& entry) {
    entry = composite.*Member;
}

template <class Composite, size_t N>
void applyHandedParameters(const HandedParameter<Composite> (&rows)[N], const Composite& composite,
                           size_t index, tq::Params& bag) {
    for (const HandedParameter<Composite>& row : rows) {
        if (index < row.child || index - row.child >= row.count) continue;
        tq::Params::Entry entry = bag[row.name];
        row.write(composite, entry);
    }
}

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
