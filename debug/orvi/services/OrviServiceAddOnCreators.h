#pragma once
// Installs the creators of every service add-on (events, memory, resources, tables,
// breakpoints, semihosting, images, stepping, execution, disassembly, debuggable state, register
// events) in the add-on holder, so an instance gets each of them on first use. Call once before
// the first instance asks for its services (the engine does so at start-up); calling again
// changes nothing.
namespace orvi {
namespace r0master {

void installOrviServiceAddOnCreators();

}  // namespace r0master
}  // namespace orvi
