#pragma once
// Installs the creators of the event, memory, resource and table add-ons in the add-on holder,
// so an instance gets each of them on first use. Call once before the first instance asks for
// its services (the engine does so at start-up); calling again changes nothing.
namespace orvi {
namespace r0master {

void installOrviServiceAddOnCreators();

}  // namespace r0master
}  // namespace orvi
