// Memory at the end of a program. Tearing a platform down frees hundreds of thousands of blocks
// one by one just before the process ends, when the system takes all its memory back at once
// anyway. A program may replace operator delete to keep the blocks from endMemoryReuse on (the
// optimised simulator does, program/KeepMemoryAtExit.cpp): destructors still run as before,
// so whatever they do that can be seen (files flushed, sockets closed, messages sent) happens as
// before; only the heap's own bookkeeping is skipped. Elsewhere the mark changes nothing.
#pragma once

namespace qnhost {

// Marks the end: nothing that runs from now on needs the memory it frees.
void endMemoryReuse();
bool memoryReuseEnded();

}  // namespace qnhost
